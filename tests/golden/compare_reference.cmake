# Runs the reference model on the example set and compares its output with
# examples/expected-output.txt byte for byte.
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${EXAMPLES}
  OUTPUT_VARIABLE model RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reference model failed: ${rc}")
endif()
file(READ ${EXAMPLES}/expected-output.txt expected)
if(NOT model STREQUAL expected)
  message(FATAL_ERROR "examples/expected-output.txt differs from the reference model's output")
endif()
