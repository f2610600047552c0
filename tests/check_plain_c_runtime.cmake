# The two specified programs run on the C library alone: nothing of the C++
# runtime is loaded (it would add about 1 MB to their resident size).  A
# thread-safe static or an exception path in the code they link brings
# libstdc++ back; this fails when that happens.
foreach(prog IN LISTS PROGRAMS)
  execute_process(COMMAND ${OBJDUMP} -p ${prog} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${prog} failed")
  endif()
  if(dyn MATCHES "NEEDED[ \t]+(libstdc\\+\\+[^\n]*|libgcc_s[^\n]*)")
    message(FATAL_ERROR "${prog} needs ${CMAKE_MATCH_1}")
  endif()
endforeach()
