# Draws the figure of the example set: runs XPRATES in EXAMPLES, saves its
# report as REPORT and draws it as FIGURE with the xpplot script XPPLOT run by
# PYTHON.  Where PYTHON cannot import matplotlib it says how to install it,
# and fails only if REQUIRED is set.

get_filename_component(folder ${REPORT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${XPRATES} WORKING_DIRECTORY ${EXAMPLES} OUTPUT_FILE ${REPORT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xprates on ${EXAMPLES} failed (${status}); its report so far is in ${REPORT}")
endif()

set(status 1)
if(PYTHON)
  execute_process(COMMAND ${PYTHON} -c "import matplotlib" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT status EQUAL 0)
  # One string, quoted where it is used: a list would lose the semicolon.
  string(CONCAT hint "xpplot needs matplotlib to draw the figure of the example set; install it with\n"
    "  apt-get install python3-matplotlib\n"
    "and run this again. xprates' report of the example set is in ${REPORT}")
  if(REQUIRED)
    message(FATAL_ERROR "${hint}")
  endif()
  message("${hint}")
  return()
endif()

execute_process(COMMAND ${PYTHON} ${XPPLOT} -o ${FIGURE} --label "example set" ${REPORT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xpplot failed (${status})")
endif()
message("figure of the example set: ${FIGURE}")
