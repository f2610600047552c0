# The everyday job on the bundled example pair (examples/synthetic_h1.AT2,
# synthetic_h2.AT2, PEER AT2 files made by examples/mkaccel.cpp, paired in
# PAIRS): the flatfile of vela flatfile (a row per pair: the measures of H1,
# H2, their geometric mean and RotD50, then RotD50 PSA at every period),
# RotD50/RotD100 of vela rotd a row per period, and their picture.
#
#   cmake -DVELA=... -DSPECPLOT=... -DH1=... -DH2=... -DPAIRS=... -DOUT=dir -P demo.cmake
file(MAKE_DIRECTORY ${OUT})
set(flatfile ${OUT}/flatfile.csv)
set(csv ${OUT}/rotd.csv)
set(png ${OUT}/rotd.png)

function(run)
  string(REPLACE ";" " " shown "${ARGN}")
  message(STATUS "${shown}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ended with status ${rc}")
  endif()
endfunction()

# Standard output into a file, which is left out if the command fails.
function(run_into out)
  string(REPLACE ";" " " shown "${ARGN}")
  message(STATUS "${shown} > ${out}")
  execute_process(COMMAND ${ARGN} OUTPUT_FILE ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE ${out})
    message(FATAL_ERROR "ended with status ${rc}")
  endif()
endfunction()

run_into(${flatfile} ${VELA} flatfile --pairs ${PAIRS})
run_into(${csv} ${VELA} rotd ${H1} ${H2})

find_program(gnuplot gnuplot)
if(gnuplot)
  run(${SPECPLOT} --title "Synthetic pair, 5 % damping" -o ${png} ${csv})
else()
  message(WARNING "no gnuplot (Debian: gnuplot-nox): no picture")
endif()

message(STATUS "RotD50 and RotD100 at a few periods (PSA in g):")
run(${VELA} rotd ${H1} ${H2} --periods 0.1,0.2,0.5,1,2)
message(STATUS "flatfile: ${flatfile}")
message(STATUS "spectra:  ${csv}")
if(gnuplot)
  message(STATUS "picture:  ${png}")
endif()
