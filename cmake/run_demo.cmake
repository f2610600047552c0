# Runs PROG with ARGS on the file INPUT as standard input; its output goes to
# the terminal.
execute_process(COMMAND ${PROG} ${ARGS} INPUT_FILE ${INPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROG} ended with status ${rc}")
endif()
