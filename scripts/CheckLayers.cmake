# Checks that the arrows between the source folders point down: a file
# includes headers only from its own folder and from the folders listed for
# it, each in a lower layer, and the Qt-free folders include no Qt header.
#
#   cmake -DROOT=. -P scripts/CheckLayers.cmake            src/, tests/, bench/ and r/src/
#   cmake -DSOURCE_DIR=dir -P scripts/CheckLayers.cmake    one source tree
#
# With ROOT, the lists must be exact: an arrow that no file draws any more is
# a fault too, so the lists stay a map of the code. A new folder, or a new
# arrow, needs its line here in the change that makes it.
cmake_minimum_required(VERSION 3.25)

# The layers, lowest first. Import and the run are one layer.
set(layers "common" "store" "import analysis" "checks cli" "maps plot models" "app batch" "tools")
set(level 0)
foreach(layer ${layers})
  string(REPLACE " " ";" members "${layer}")
  foreach(member ${members})
    set(level_${member} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

# The arrows each source folder draws, exactly.
set(src_common "")
set(src_store common)
# The run drives the import; the import fills the run's flags
# (common/RunFlags.h) and knows nothing of the run.
set(src_import common store)
set(src_analysis common store import)
set(src_checks common)
set(src_cli common)
set(src_maps common import analysis)
set(src_plot common analysis)
set(src_models common store import analysis)
set(src_app common store import analysis checks cli maps plot models)
set(src_batch common store import analysis checks cli maps plot models)
# The build's own tools; the icon tool draws with the window's icon code.
set(src_tools common store cli app)
# The tests of a folder include what the folder may, and their support code;
# the benchmarks stand in one folder (the window's benchmark drives the window,
# so bench may use widgets).
set(tests_support common store analysis)
set(bench common analysis store cli app maps support)
# The R package is a front on the run without the store: its own sources
# (not the copy of the core in r/src/core) include none of store/.
set(r_src common import analysis maps models)

# Qt-free folders (the batch programs draw through the picture module); only
# app and the window's benchmark may use widgets.
set(qt_free common store import analysis checks cli maps models batch support r)
set(widget_free ${qt_free} plot)
set(widget_headers QApplication QWidget QDialog QMainWindow QLabel QLineEdit QPushButton
  QAbstractButton QCheckBox QMessageBox QFileDialog QGroupBox QLayout QBoxLayout QVBoxLayout
  QHBoxLayout QGridLayout QScrollArea QTextEdit QPlainTextEdit QComboBox QSpinBox QStyle QFrame)

set(faults 0)
macro(fault text)
  message(SEND_ERROR "${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

# Every listed arrow must point down.
foreach(folder common store import analysis checks cli maps plot models app batch tools)
  foreach(target ${src_${folder}})
    if(NOT level_${target} LESS level_${folder} AND NOT level_${target} EQUAL level_${folder})
      fault("scripts/CheckLayers.cmake lets ${folder} include ${target}, a higher layer")
    endif()
  endforeach()
endforeach()

set(used "")
set(count 0)
# check_tree(<tree> <label>): `label` is src, tests, bench or r/src.
function(check_tree tree label)
  file(GLOB_RECURSE files RELATIVE ${tree} ${tree}/*.h ${tree}/*.cpp ${tree}/*.h.in)
  list(SORT files)
  list(LENGTH files n)
  math(EXPR total "${count} + ${n}")
  set(count ${total} PARENT_SCOPE)
  foreach(file ${files})
    string(REGEX MATCH "^[^/]+" folder "${file}")
    if(label STREQUAL "bench")
      set(folder bench)
      set(allowed ${bench})
    elseif(label STREQUAL "r/src")
      if(folder STREQUAL "core")
        continue()  # the copy of the core, checked as src/
      endif()
      set(folder r)
      set(allowed ${r_src})
    elseif(folder STREQUAL file)
      fault("${label}/${file} stands outside every folder")
      continue()
    elseif(label STREQUAL "tests" AND folder STREQUAL "layering")
      continue()  # the checker's own fixture of faults
    elseif(label STREQUAL "tests" AND folder STREQUAL "support")
      set(allowed ${tests_support})
    elseif(NOT DEFINED src_${folder})
      fault("${label}/${file}: folder ${folder} has no place in scripts/CheckLayers.cmake")
      continue()
    elseif(label STREQUAL "tests")
      set(allowed ${src_${folder}} support)
    else()
      set(allowed ${src_${folder}})
    endif()
    file(STRINGS ${tree}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/([^\"]*)\"")
        set(target ${CMAKE_MATCH_1})
        if(target STREQUAL folder)
          continue()
        endif()
        if(NOT target IN_LIST allowed)
          fault("${label}/${file} includes ${CMAKE_MATCH_1}/${CMAKE_MATCH_2}: "
                "${folder} may include only ${folder} ${allowed}")
        elseif(NOT label STREQUAL "tests" OR folder STREQUAL "support")
          list(APPEND used "${label}:${folder}:${target}")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)(/[^>]*)?>")
        set(header ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
        if(folder IN_LIST qt_free)
          fault("${label}/${file} includes <${header}>: ${folder} is free of Qt")
        elseif(folder IN_LIST widget_free AND (CMAKE_MATCH_1 STREQUAL "QtWidgets" OR CMAKE_MATCH_1 IN_LIST widget_headers))
          fault("${label}/${file} includes <${header}>: ${folder} uses no widgets")
        endif()
      endif()
    endforeach()
  endforeach()
  set(used ${used} PARENT_SCOPE)
  set(faults ${faults} PARENT_SCOPE)
endfunction()

if(ROOT)
  get_filename_component(ROOT "${ROOT}" ABSOLUTE)
  check_tree(${ROOT}/src src)
  check_tree(${ROOT}/tests tests)
  check_tree(${ROOT}/bench bench)
  check_tree(${ROOT}/r/src r/src)
  # Exact: every listed arrow is drawn by some file.
  foreach(folder common store import analysis checks cli maps plot models app batch tools)
    foreach(target ${src_${folder}})
      if(NOT "src:${folder}:${target}" IN_LIST used)
        fault("scripts/CheckLayers.cmake lets ${folder} include ${target}, which no file does: take it out")
      endif()
    endforeach()
  endforeach()
  foreach(target ${tests_support})
    if(NOT "tests:support:${target}" IN_LIST used)
      fault("scripts/CheckLayers.cmake lets tests/support include ${target}, which no file does: take it out")
    endif()
  endforeach()
  foreach(target ${bench})
    if(NOT "bench:bench:${target}" IN_LIST used)
      fault("scripts/CheckLayers.cmake lets bench include ${target}, which no file does: take it out")
    endif()
  endforeach()
  foreach(target ${r_src})
    if(NOT "r/src:r:${target}" IN_LIST used)
      fault("scripts/CheckLayers.cmake lets r/src include ${target}, which no file does: take it out")
    endif()
  endforeach()
  # The run without the store (src/run-files.txt) and the map reading
  # (src/map-reading-files.txt) build on their own files only, and the R
  # package on theirs: so no store header and no SQLite reaches either.
  set(lists ${ROOT}/src/run-files.txt ${ROOT}/src/map-reading-files.txt)
  set(listed "")
  foreach(list ${lists})
    file(STRINGS ${list} names REGEX "^[^#]")
    list(APPEND listed ${names})
  endforeach()
  file(GLOB r_files RELATIVE ${ROOT} ${ROOT}/r/src/*.cpp ${ROOT}/r/src/*.h)
  foreach(file ${listed} ${r_files})
    if(file IN_LIST listed)
      set(path ${ROOT}/src/${file})
      set(shown src/${file})
    else()
      set(path ${ROOT}/${file})
      set(shown ${file})
    endif()
    if(NOT EXISTS ${path})
      fault("${shown}, listed in src/run-files.txt or src/map-reading-files.txt, does not exist")
      continue()
    endif()
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    foreach(line ${includes})
      string(REGEX MATCH "\"([^\"]+)\"" quoted "${line}")
      if(NOT CMAKE_MATCH_1 IN_LIST listed)
        fault("${shown} includes ${CMAKE_MATCH_1}, which the run without the store does not hold "
              "(src/run-files.txt, src/map-reading-files.txt)")
      endif()
    endforeach()
  endforeach()
elseif(SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
  check_tree(${SOURCE_DIR} src)
else()
  message(FATAL_ERROR "Give the tree: cmake -DROOT=. -P CheckLayers.cmake (or -DSOURCE_DIR=src)")
endif()

if(faults)
  message(FATAL_ERROR "${faults} fault(s) against the layering in ${count} files")
endif()
message(STATUS "${count} files: every include points down, and every listed arrow is drawn")
