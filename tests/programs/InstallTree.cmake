# Installs the build into an empty folder and checks what a desktop needs is
# there: the programs, the desktop entry and the icon it names, the icon at
# each size, and the store template.
#
#   cmake -DBUILD=build-folder -DWORK=folder -DVERSION=x.y.z [-DSANITIZE=ON] -P InstallTree.cmake
cmake_minimum_required(VERSION 3.25)

set(faults 0)
macro(fault text)
  message(SEND_ERROR "${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

file(REMOVE_RECURSE ${WORK})
# Stripped, as the package is: debug information names the build tree.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK} --strip
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

foreach(program tallyfold tallyfold-run tallyfold-prepare tallyfold-merge-summaries)
  execute_process(COMMAND ${WORK}/bin/${program} --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${program} ${VERSION}\n")
    fault("installed ${program} --version: status ${status}, '${out}'")
  endif()
endforeach()

# A man page of each program, made from its --help.
foreach(program tallyfold tallyfold-run tallyfold-prepare tallyfold-merge-summaries)
  set(page ${WORK}/share/man/man1/${program}.1)
  if(NOT EXISTS ${page})
    fault("no man page ${page}")
    continue()
  endif()
  file(READ ${page} text)
  string(TOUPPER ${program} title)
  if(NOT text MATCHES "\\.TH ${title} \"1\"" OR NOT text MATCHES "help")
    fault("the man page of ${program} is not its --help")
  endif()
endforeach()

# The installed programs find their modules relative to themselves, and keep
# no path of the build tree.
file(WRITE ${WORK}/p.csv "Id,Value\n1,2\n2,1\n")
file(WRITE ${WORK}/a.csv "Class,Pixels\n1,3\n2,1\n")
execute_process(COMMAND ${WORK}/bin/tallyfold-run --presences ${WORK}/p.csv --areas ${WORK}/a.csv
                  --out ${WORK}/r.csv --iterations 3 --plot ${WORK}/r.svg
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/r.svg)
  fault("installed tallyfold-run --plot: status ${status}, ${err}")
endif()
# A sanitizer build keeps the source place of every check it compiles in,
# the moc files of the build tree among them; no package is built so.
if(NOT SANITIZE)
  foreach(program tallyfold tallyfold-run tallyfold-prepare)
    file(STRINGS ${WORK}/bin/${program} build_paths REGEX "${BUILD}")
    if(build_paths)
      fault("installed ${program} holds the build tree's path: ${build_paths}")
    endif()
  endforeach()
endif()

set(entry ${WORK}/share/applications/tallyfold.desktop)
file(STRINGS ${entry} exec REGEX "^Exec=")
file(STRINGS ${entry} icon REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=tallyfold" OR NOT icon STREQUAL "Icon=tallyfold")
  fault("the desktop entry starts '${exec}' with '${icon}'")
endif()

set(icons ${WORK}/share/icons/hicolor)
file(READ ${icons}/scalable/apps/tallyfold.svg svg LIMIT 400)
if(NOT svg MATCHES "<svg")
  fault("the scalable icon is no SVG file")
endif()
# A PNG file gives its width and height as 4-byte numbers from byte 16 on.
foreach(size 16 24 32 48 64 128 256)
  set(png ${icons}/${size}x${size}/apps/tallyfold.png)
  if(NOT EXISTS ${png})
    fault("no ${size} pixel icon")
    continue()
  endif()
  file(READ ${png} head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT head MATCHES "^89504e47" OR NOT width EQUAL size OR NOT height EQUAL size)
    fault("${png} is not a ${size} by ${size} PNG image (${width} by ${height})")
  endif()
endforeach()

file(STRINGS ${WORK}/share/doc/tallyfold/copyright licence REGEX "^License: GPL-3.0\\+$")
if(NOT licence)
  fault("no GPL-3.0-or-later copyright file in share/doc/tallyfold")
endif()

file(READ ${WORK}/share/tallyfold/dbROC.mdb magic LIMIT 16 HEX)
if(NOT magic STREQUAL "53514c69746520666f726d6174203300")  # "SQLite format 3" and a zero byte
  fault("the store template is not a store file")
endif()
# The build tree's marker must not travel: it would keep an installed
# window's store in the programs' folder.
file(GLOB_RECURSE markers ${WORK}/*tallyfold-build-tree*)
if(markers)
  fault("the build tree's marker was installed: ${markers}")
endif()

if(faults)
  message(FATAL_ERROR "${faults} fault(s) in the installed tree")
endif()
