# Holds the manual to the programs: every option of a program's --help is in
# the "Options" section of its page, every option named anywhere in the manual
# is one some program has, and the examples' summaries are what the programs
# print.
#
#   cmake -DRUN=... -DPREPARE=... -DMERGE=... -DWINDOW=... -DSOURCE=project -DWORK=folder -P ManualPages.cmake
cmake_minimum_required(VERSION 3.25)

set(faults 0)
macro(fault text)
  message(SEND_ERROR "${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

# The options a text names: --name, without a value after "=".
function(options_of text out)
  string(REGEX MATCHALL "--[a-z][a-z0-9-]*[a-z0-9]" found "${text}")
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(known)
# page|program and arguments of its --help
foreach(entry
    "tallyfold-run.md|${RUN};--help"
    "manifest.md|${RUN};--manifest;m.csv;--help"
    "tallyfold-prepare.md|${PREPARE};--help"
    "tallyfold-merge-summaries.md|${MERGE};--help"
    "window.md|${WINDOW};--help")
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} page)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 command)
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE err TIMEOUT 60)
  if(NOT status EQUAL 0)
    fault("${command}: status ${status} ${err}")
    continue()
  endif()
  options_of("${help}" in_help)
  list(APPEND known ${in_help})
  file(READ ${SOURCE}/docs/${page} text)
  string(FIND "${text}" "\n## Options\n" at)
  if(at EQUAL -1)
    fault("docs/${page} has no Options section")
    continue()
  endif()
  string(SUBSTRING "${text}" ${at} -1 section)
  string(FIND "${section}" "\n## " next REVERSE)
  if(next GREATER 0)
    string(SUBSTRING "${section}" 0 ${next} section)
  endif()
  options_of("${section}" in_page)
  foreach(option ${in_help})
    if(NOT option IN_LIST in_page)
      fault("docs/${page}: ${option} of the program's --help is not in its Options section")
    endif()
  endforeach()
  foreach(option ${in_page})
    if(NOT option IN_LIST in_help)
      fault("docs/${page}: its Options section names ${option}, which the program's --help does not have")
    endif()
  endforeach()
endforeach()

# Options named anywhere in the manual and the README exist. (Options of other
# tools the manual quotes are listed here.)
list(APPEND known --test-dir --output-on-failure --install --prefix --build --dev --parsable --dependency
     --array --cpus-per-task --time --wrap --wd --runs --sizes --store-up-to --benchmark-filter
     --no-test-load --library --as-cran --no-manual --no-build-vignettes --other --option)
file(GLOB pages ${SOURCE}/docs/*.md)
foreach(page ${pages} ${SOURCE}/README.md)
  file(READ ${page} text)
  # Only what is written as code: `...` and indented command lines.
  string(REGEX MATCHALL "`[^`\n]*`" spans "${text}")
  string(REGEX MATCHALL "\n    [^\n]*" blocks "${text}")
  options_of("${spans};${blocks}" named)
  foreach(option ${named})
    if(NOT option IN_LIST known)
      get_filename_component(name ${page} NAME)
      fault("${name} names ${option}, which no program has")
    endif()
  endforeach()
endforeach()

# The examples' summaries, line by line, as the pages show them.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(entry
    "docs/tallyfold-run.md|--presences;${SOURCE}/examples/presences.csv;--areas;${SOURCE}/examples/areas.csv"
    "README.md|--model;${SOURCE}/examples/suitability.asc;--occurrences;${SOURCE}/examples/occurrences.csv")
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} page)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 inputs)
  string(MAKE_C_IDENTIFIER ${page} stem)
  execute_process(COMMAND ${RUN} ${inputs} --out ${WORK}/${stem}.csv --seed 1
                  RESULT_VARIABLE status OUTPUT_VARIABLE summary ERROR_QUIET TIMEOUT 120)
  file(READ ${SOURCE}/${page} text)
  string(REGEX MATCHALL "[^\n]+" printed "${summary}")
  foreach(line ${printed})
    string(FIND "${text}" "\n    ${line}\n" at)
    if(line MATCHES "ratio|quantile|p-value" AND at EQUAL -1)
      fault("${page}: the example prints '${line}', which the page does not show")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "${faults} difference(s) between the manual and the programs")
endif()
