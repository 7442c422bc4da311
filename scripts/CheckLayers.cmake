# Checks that the arrows between the source folders point down: a file
# includes headers only from its own folder and from the folders listed for
# it, and the core and the batch program include no Qt header.
#
#   cmake -DSOURCE_DIR=src -P scripts/CheckLayers.cmake
#
# A new folder needs a line here before its files pass.
cmake_minimum_required(VERSION 3.25)

# The run drives the import; the import fills the run's flags
# (common/RunFlags.h) and knows nothing of the run.
set(may_include_common "")
set(may_include_store common)
set(may_include_import common store)
set(may_include_analysis common store import)
set(core common store import analysis)
set(may_include_checks ${core})
set(may_include_maps ${core})
set(may_include_plot ${core})
set(may_include_models ${core} maps)
# The command-line conventions of the programs.
set(may_include_cli common)
set(may_include_app ${core} checks maps plot models cli)
set(may_include_batch ${core} checks maps plot models cli)
# The build's own tools; the icon tool draws with the window's icon code.
set(may_include_tools ${core} cli app)

# Qt-free folders; plot and batch paint with Qt GUI, and only app may use
# widgets (the batch program does not link them either).
set(qt_free common store import analysis checks cli)
set(widget_free ${qt_free} plot batch maps models)
set(widget_headers QApplication QWidget QDialog QMainWindow QLabel QLineEdit QPushButton
  QAbstractButton QCheckBox QMessageBox QFileDialog QGroupBox QLayout QBoxLayout QVBoxLayout
  QHBoxLayout QGridLayout QScrollArea QTextEdit QPlainTextEdit QComboBox QSpinBox QStyle QFrame)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "Give the source folder: cmake -DSOURCE_DIR=src -P CheckLayers.cmake")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h.in)
list(SORT files)
set(faults 0)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder STREQUAL file)
    message(SEND_ERROR "${file} stands outside every folder")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  if(NOT DEFINED may_include_${folder})
    message(SEND_ERROR "${file}: folder ${folder} has no place in scripts/CheckLayers.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/([^\"]*)\"")
      set(target_folder ${CMAKE_MATCH_1})
      if(NOT target_folder STREQUAL folder AND NOT target_folder IN_LIST may_include_${folder})
        message(SEND_ERROR "${file} includes ${CMAKE_MATCH_1}/${CMAKE_MATCH_2}: "
                           "${folder} may include only ${folder} ${may_include_${folder}}")
        math(EXPR faults "${faults} + 1")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)(/[^>]*)?>")
      set(header ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
      if(folder IN_LIST qt_free)
        message(SEND_ERROR "${file} includes <${header}>: ${folder} is free of Qt")
        math(EXPR faults "${faults} + 1")
      elseif(folder IN_LIST widget_free AND (CMAKE_MATCH_1 STREQUAL "QtWidgets" OR CMAKE_MATCH_1 IN_LIST widget_headers))
        message(SEND_ERROR "${file} includes <${header}>: ${folder} uses no widgets")
        math(EXPR faults "${faults} + 1")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(faults)
  message(FATAL_ERROR "${faults} include(s) against the layering in ${count} files")
endif()
message(STATUS "${count} files: every include points down")
