# Runs each program's command line as a user would and checks the exit status
# and the text: --help and --version answer with 0, a bad command line with 2.
#
#   cmake -DRUN=... -DPREPARE=... -DMKSTORE=... -DWINDOW=... [-DBENCH=...] -DVERSION=x.y.z -DWORK=folder -P CommandLines.cmake
cmake_minimum_required(VERSION 3.25)

set(faults 0)
# expect(<program> <status> <regex of stdout and stderr> <argument>...)
function(expect program status pattern)
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  get_filename_component(name ${program} NAME)
  if(NOT got STREQUAL status OR NOT "${out}${err}" MATCHES "${pattern}")
    message(SEND_ERROR "${name} ${ARGN}: status ${got} (expected ${status}), output:\n${out}${err}"
                       "\nexpected to match: ${pattern}")
    math(EXPR faults "${faults} + 1")
    set(faults ${faults} PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

foreach(program RUN PREPARE MKSTORE WINDOW BENCH)
  if(NOT ${program})
    continue()
  endif()
  get_filename_component(name ${${program}} NAME)
  expect(${${program}} 0 "^${name} ${VERSION}\n$" --version)
  expect(${${program}} 0 "[Uu]sage" --help)
  expect(${${program}} 2 "." --no-such-option)
endforeach()

# The store maker: FILE is required, and an existing file is never written.
set(store ${WORK}/made.mdb)
expect(${MKSTORE} 2 "FILE is required")
expect(${MKSTORE} 2 "--no-such-option" --no-such-option ${store})
if(EXISTS ${store})
  message(SEND_ERROR "tallyfold-mkstore wrote a store despite a bad command line")
  math(EXPR faults "${faults} + 1")
endif()
expect(${MKSTORE} 0 "^$" ${store})
file(SHA256 ${store} made)
expect(${MKSTORE} 1 "exists" ${store})
expect(${MKSTORE} 0 "^$" --if-missing ${store})
file(SHA256 ${store} after)
if(NOT made STREQUAL after)
  message(SEND_ERROR "tallyfold-mkstore changed an existing store")
  math(EXPR faults "${faults} + 1")
endif()
file(CREATE_LINK ${WORK}/nowhere.mdb ${WORK}/link.mdb SYMBOLIC)
expect(${MKSTORE} 0 "^$" --if-missing ${WORK}/link.mdb)
if(EXISTS ${WORK}/nowhere.mdb)
  message(SEND_ERROR "tallyfold-mkstore --if-missing wrote through a dangling link")
  math(EXPR faults "${faults} + 1")
endif()

# The batch programs start without Qt: the pictures are a module, loaded on
# the first picture. Alone in a folder, a program says which module is missing.
find_program(LDD ldd)
foreach(program RUN PREPARE)
  execute_process(COMMAND ${LDD} ${${program}} OUTPUT_VARIABLE libraries RESULT_VARIABLE got)
  if(got EQUAL 0 AND libraries MATCHES "libQt")
    message(SEND_ERROR "${${program}} links Qt:\n${libraries}")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK}/alone)
file(COPY ${RUN} DESTINATION ${WORK}/alone)
get_filename_component(run_name ${RUN} NAME)
file(WRITE ${WORK}/p.csv "Id,Value\n1,1\n")
file(WRITE ${WORK}/a.csv "Class,Pixels\n1,1\n")
expect(${WORK}/alone/${run_name} 1 "picture module libtallyfold-pictures.so could not be loaded"
       --presences ${WORK}/p.csv --areas ${WORK}/a.csv --out ${WORK}/alone.csv --plot ${WORK}/alone.svg)
expect(${WORK}/alone/${run_name} 1 "map module libtallyfold-maps.so could not be loaded"
       --model ${WORK}/m.tif --occurrences ${WORK}/p.csv --out ${WORK}/alone.csv)
if(EXISTS ${WORK}/alone.csv OR EXISTS ${WORK}/alone.svg)
  message(SEND_ERROR "a program without its module wrote a file")
  math(EXPR faults "${faults} + 1")
endif()

# The window takes Qt's options and nothing else.
expect(${WINDOW} 2 "unexpected argument 'results.csv'" results.csv)

if(BENCH)
  expect(${BENCH} 2 "--runs" --runs 0)
  expect(${BENCH} 2 "'1000' is not N:K" --sizes 200:101,1000)
endif()

if(faults)
  message(FATAL_ERROR "${faults} command line(s) answered wrongly")
endif()
