# The bundled example records are mkaccel's output, byte for byte: the
# commands at the top of examples/mkaccel.cpp remake them.
#   cmake -DMKACCEL=... -DEXAMPLES=<dir> -DWORK=<dir> -P examples_regenerate.cmake
file(MAKE_DIRECTORY ${WORK})
set(cases
  "synthetic_100sps.txt"
  "synthetic_h1.AT2|--at2 H1 19400518 100 250"
  "synthetic_h2.AT2|--at2 H2 19400519 100 180")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  set(args "")
  if(n GREATER 1)
    list(GET parts 1 words)
    separate_arguments(args UNIX_COMMAND "${words}")
  endif()
  execute_process(COMMAND ${MKACCEL} ${args} OUTPUT_FILE ${WORK}/${name} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkaccel ${args}: status ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${EXAMPLES}/${name} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "examples/${name} is not what mkaccel ${args} writes")
  endif()
endforeach()
