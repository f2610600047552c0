# Every benchmark and benchmark script run once at a tiny size (label
# bench_smoke): a smoke run checks that it still builds, runs and prints its
# table, and asserts no time.  Included from the top-level list once testing
# is on, after python/, so that the Python benchmark finds its module.
# Exit 77 is a skip (no shared data).
set(vela_smoke_data "${PROJECT_SOURCE_DIR}/../shared/data")
if(DEFINED VELA_SHARED_DATA)
  set(vela_smoke_data "${VELA_SHARED_DATA}")
endif()
set(vela_smoke_env "SMOKE=1" "VELA_BENCH_SMOKE=1" "BIN=${PROJECT_BINARY_DIR}" "DATA=${vela_smoke_data}")

foreach(b bench_vela bench_engine bench_substeps bench_reader bench_formats bench_rotd bench_measures bench_fourier
         bench_process)
  if(TARGET ${b})
    add_test(NAME bench_smoke_${b} COMMAND ${b} --benchmark_min_time=0.000001)
    set_tests_properties(bench_smoke_${b} PROPERTIES LABELS bench_smoke ENVIRONMENT "${vela_smoke_env}"
      PASS_REGULAR_EXPRESSION "BM_")
  endif()
endforeach()

find_program(VELA_BASH bash)
if(VELA_BASH)
  foreach(s vela_command compare whole_process)
    add_test(NAME bench_smoke_${s} COMMAND ${VELA_BASH} ${PROJECT_SOURCE_DIR}/bench/${s}.sh)
    set_tests_properties(bench_smoke_${s} PROPERTIES LABELS bench_smoke ENVIRONMENT "${vela_smoke_env}"
      SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()

if(VELA_PYTHON AND NOT VELA_SANITIZE AND TARGET _core AND TARGET vela_shared)
  add_test(NAME bench_smoke_python
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/bench_python.py --smoke
      --lib $<TARGET_FILE:vela_shared> --data ${vela_smoke_data})
  set_tests_properties(bench_smoke_python PROPERTIES LABELS bench_smoke
    ENVIRONMENT "PYTHONPATH=${PROJECT_BINARY_DIR}/python" SKIP_RETURN_CODE 77 TIMEOUT 300)
  add_test(NAME bench_smoke_fixed_vs_float
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/fixed_vs_float.py ${vela_smoke_data})
  set_tests_properties(bench_smoke_fixed_vs_float PROPERTIES LABELS bench_smoke
    ENVIRONMENT "BIN=${PROJECT_BINARY_DIR}" SKIP_RETURN_CODE 77)
endif()
