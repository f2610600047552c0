# Installs the build tree into a fresh prefix and uses it as a user would:
# the installed programs, a C program compiled with cc against the headers
# and libraries (direct flags, and pkg-config when present), and a CMake
# project that finds the package.  Every consumer must print exactly what
# the same program prints when linked in the build tree (PROBE).
#
# Variables: BUILD_DIR, CONFIG, WORK, LIBDIR (CMAKE_INSTALL_LIBDIR), CC,
# GENERATOR, SOURCE (consumer.c), CONSUMER_DIR, PROBE, SPECFLOAT, EXAMPLE,
# VERSION, SANITIZE_FLAGS (compiler flags separated by spaces, possibly
# none).

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

function(expect_same what expected actual)
  if(NOT expected STREQUAL actual)
    message(FATAL_ERROR "${what} differs from the build tree:\n--- expected\n${expected}\n--- got\n${actual}")
  endif()
endfunction()

set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

run_checked(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")

foreach(f
    bin/specfloat bin/specfixed bin/specplot bin/specprep bin/vela
    include/vela/vela.h include/vela/fixcore.h include/vela/periods.h include/vela/write_vec.h
    include/vela/engine.h include/vela/rotd.h include/vela/measures.h include/vela/process.h
    ${LIBDIR}/libvela.a ${LIBDIR}/libvela.so ${LIBDIR}/pkgconfig/vela.pc
    ${LIBDIR}/cmake/vela/velaConfig.cmake ${LIBDIR}/cmake/vela/velaConfigVersion.cmake
    share/man/man1/specfloat.1 share/man/man1/specfixed.1 share/man/man1/specplot.1
    share/man/man1/specprep.1 share/man/man1/vela.1 share/man/man1/vela-spectrum.1
    share/man/man1/vela-rotd.1 share/man/man1/vela-info.1)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The licence, wherever the doc directory was configured to be: the install
# manifest the command above wrote names it.
file(STRINGS "${BUILD_DIR}/install_manifest.txt" license REGEX "/LICENSE$")
string(FIND "${license}" "${prefix}/" at)
if(NOT at EQUAL 0 OR NOT EXISTS "${license}")
  message(FATAL_ERROR "not installed: LICENSE (${license})")
endif()
# The C++ internals of the programs are not part of the library.
foreach(f include/vela/reader.h include/vela/diag.h include/vela/batch.h include/vela/prep.h)
  if(EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "installed but internal: ${f}")
  endif()
endforeach()

# The installed program computes what the built one does.
execute_process(COMMAND "${SPECFLOAT}" 5 100 1 INPUT_FILE "${EXAMPLE}" OUTPUT_VARIABLE built RESULT_VARIABLE rc1)
execute_process(COMMAND "${prefix}/bin/specfloat" 5 100 1 INPUT_FILE "${EXAMPLE}" OUTPUT_VARIABLE installed
                RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0 OR built STREQUAL "")
  message(FATAL_ERROR "specfloat failed: ${rc1} ${rc2}")
endif()
expect_same("installed specfloat's output" "${built}" "${installed}")

run_checked("${PROBE}")
set(expected "${run_out}")
if(NOT expected MATCHES "^T 1 Sd [0-9]")
  message(FATAL_ERROR "unexpected probe output: ${expected}")
endif()

separate_arguments(sanitize_list UNIX_COMMAND "${SANITIZE_FLAGS}")
set(cflags -std=c99 -Wall -Wextra -Werror -pedantic ${sanitize_list})
set(libdir "${prefix}/${LIBDIR}")

# cc with direct flags: the shared library, then the static one by name.
run_checked("${CC}" ${cflags} "${SOURCE}" "-I${prefix}/include" "-L${libdir}" -lvela -lm -o "${WORK}/c_shared")
run_checked(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${WORK}/c_shared")
expect_same("cc, shared library" "${expected}" "${run_out}")

run_checked("${CC}" ${cflags} "${SOURCE}" "-I${prefix}/include" "${libdir}/libvela.a" -lm -o "${WORK}/c_static")
run_checked("${WORK}/c_static")
expect_same("cc, static library" "${expected}" "${run_out}")

# cc with what pkg-config says.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
  run_checked("${PKG_CONFIG}" --modversion vela)
  string(STRIP "${run_out}" v)
  expect_same("pkg-config --modversion" "${VERSION}" "${v}")
  run_checked("${PKG_CONFIG}" --cflags --libs vela)
  string(STRIP "${run_out}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  run_checked("${CC}" ${cflags} "${SOURCE}" ${pc_flags} -lm -o "${WORK}/c_pkgconfig")
  run_checked(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${WORK}/c_pkgconfig")
  expect_same("cc with pkg-config" "${expected}" "${run_out}")
else()
  message(STATUS "pkg-config not found: its check is left out")
endif()

# A CMake project with find_package(vela CONFIG).
run_checked(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK}/cmake_consumer" -G "${GENERATOR}"
            "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}" -DCMAKE_BUILD_TYPE=Release
            "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCONSUMER_SOURCE=${SOURCE}")
run_checked(${CMAKE_COMMAND} --build "${WORK}/cmake_consumer")
foreach(exe consumer_shared consumer_static)
  run_checked("${WORK}/cmake_consumer/${exe}")
  expect_same("find_package consumer ${exe}" "${expected}" "${run_out}")
endforeach()

# Every page of the source tree is installed.
file(GLOB source_pages RELATIVE "${MAN_SOURCE}" "${MAN_SOURCE}/*.1")
foreach(p IN LISTS source_pages)
  if(NOT EXISTS "${prefix}/share/man/man1/${p}")
    message(FATAL_ERROR "not installed: the manual page ${p}")
  endif()
endforeach()

# The manual pages as installed read with man -l, where man is present,
# and man finds a subcommand's page by its name under the prefix.
find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=80
                          "${MAN}" -M "${prefix}/share/man" vela-rotd
                  OUTPUT_VARIABLE page RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT page MATCHES "vela rotd")
    message(FATAL_ERROR "man -M <prefix>/share/man vela-rotd failed (${rc}):\n${page}")
  endif()
  string(REPLACE ".1" "" page_names "${source_pages}")
  foreach(p IN LISTS page_names)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=80
                            "${MAN}" -l "${prefix}/share/man/man1/${p}.1"
                    OUTPUT_VARIABLE page RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT page MATCHES "SYNOPSIS" OR NOT page MATCHES "EXIT STATUS")
      message(FATAL_ERROR "man -l ${p}.1 failed (${rc}):\n${page}")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${WORK}")
message(STATUS "installed tree works")
