# Checks that the arrows between the source folders point down: a file
# includes headers only from its own folder and from the folders listed for
# it, and the core and the batch program include no Qt header.
#
#   cmake -DSOURCE_DIR=src -P scripts/CheckLayers.cmake
#
# A new folder needs a line here before its files pass.
cmake_minimum_required(VERSION 3.25)

# The import and the run are one layer: the import fills the run's state
# (analysis/MainWindowState.h) and the run drives the import.
set(may_include_common "")
set(may_include_store common)
set(may_include_import common store analysis)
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

set(qt_free common store import analysis checks cli batch)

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
    elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*(/[^>]*)?)>" AND folder IN_LIST qt_free)
      message(SEND_ERROR "${file} includes <${CMAKE_MATCH_1}>: ${folder} is free of Qt")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(faults)
  message(FATAL_ERROR "${faults} include(s) against the layering in ${count} files")
endif()
message(STATUS "${count} files: every include points down")
