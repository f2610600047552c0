# Fails when any of the numeric objects holds a fused multiply-add: one
# would round once where the algorithm rounds twice, and the bits promised
# would be gone.  -ffp-contract=off (vela_fp) is what keeps them out; this
# test tells if a flag, a new file or a compiler upgrade lets one back in.
#
#   cmake -DOBJDUMP=objdump "-DOBJECTS=a.o|b.o" [-DSIMD=avx2.o|avx512.o] -P check_no_fma.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT OBJDUMP)
  message(FATAL_ERROR "no objdump: the objects cannot be checked")
endif()
string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" simd "${SIMD}")
set(seen_vector_multiply FALSE)
foreach(obj IN LISTS objects simd)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${obj}
                  OUTPUT_VARIABLE dis ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${obj}: ${err}")
  endif()
  # vfmadd*, vfmsub*, vfnmadd*, vfnmsub*, vfmaddsub*, vfmsubadd*.
  string(REGEX MATCHALL "[ \t]vfn?m(add|sub)[0-9a-z]*[ \t]" hits "${dis}")
  if(hits)
    list(REMOVE_DUPLICATES hits)
    message(FATAL_ERROR "fused multiply-add in ${obj}: ${hits}")
  endif()
  if(obj IN_LIST simd AND NOT dis MATCHES "vmulpd[ \t]")
    message(FATAL_ERROR "${obj} holds no vector multiply: not the kernel code this test is meant to look at")
  endif()
endforeach()
list(LENGTH objects n)
list(LENGTH simd m)
message(STATUS "no fused multiply-add in ${n} objects and ${m} SIMD kernel objects")
