# The build folder's bin/ holds every program of programs.txt, and each
# starts from there: xprates on the example set and systab print their
# reference bytes, fitcheck finds the example set clean, xpmc prints its
# reference bytes for the toy events, xpplot gives its
# version (where the interpreter its launcher names exists).
#   cmake -DBUILD=<build folder> -DSOURCE=<source tree> -P bin_test.cmake
file(STRINGS ${BUILD}/programs.txt programs)
if(NOT programs)
  message(FATAL_ERROR "${BUILD}/programs.txt lists no program")
endif()
foreach(program IN LISTS programs)
  if(program STREQUAL "xpmc" AND NOT EXISTS ${BUILD}/xpmc/CMakeFiles)
    continue()  # a cross build without xpmc's libraries
  endif()
  if(NOT EXISTS ${BUILD}/bin/${program} OR IS_DIRECTORY ${BUILD}/bin/${program})
    message(FATAL_ERROR "${BUILD}/bin/${program} is missing")
  endif()
endforeach()

# Runs bin/NAME with ARGN in FOLDER; fails unless it exits 0.  Its standard
# output is left in `out`.
function(run_program name folder)
  execute_process(COMMAND ${BUILD}/bin/${name} ${ARGN} WORKING_DIRECTORY ${folder}
    RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "bin/${name} ${ARGN} in ${folder}: exit status ${status}\n${stderr}")
  endif()
  set(out "${stdout}" PARENT_SCOPE)
endfunction()

function(expect_file_content name file)
  file(READ ${file} expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "bin/${name} does not print ${file}")
  endif()
endfunction()

run_program(xprates ${SOURCE}/examples)
expect_file_content(xprates ${SOURCE}/examples/expected-output.txt)
run_program(systab ${BUILD})
expect_file_content(systab ${SOURCE}/tests/golden/systab.out)
run_program(fitcheck ${SOURCE}/examples)
if(EXISTS ${BUILD}/bin/xpmc)
  # The same bytes in every build, on every machine.
  run_program(xpmc ${SOURCE}/examples --pid 211 toy-events.hepmc3.gz)
  expect_file_content(xpmc ${SOURCE}/tests/golden/xpmc-toy-events-211.yoda)
endif()
file(READ ${BUILD}/bin/xpplot launcher)
string(REGEX MATCH "exec '([^']*)'" _ "${launcher}")
if(EXISTS "${CMAKE_MATCH_1}")
  run_program(xpplot ${BUILD} --version)
  if(NOT out MATCHES "^xpplot ")
    message(FATAL_ERROR "bin/xpplot --version printed '${out}'")
  endif()
endif()
message("bin/ holds and starts: ${programs}")
