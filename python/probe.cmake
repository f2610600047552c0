# Which Python the velaspectra package is built for, and whether it can be.
#
# The package needs an interpreter that has numpy, its headers (python3-dev)
# and pybind11.  The first python3 on PATH is often a private one without
# numpy (pyenv, a venv), while Debian's /usr/bin/python3 has python3-numpy:
# when the interpreter found first cannot import numpy, /usr/bin/python3 is
# taken instead.  -DPython3_EXECUTABLE=/path/to/python chooses one outright.
#
# Sets VELA_PYTHON_AVAILABLE (bool) and VELA_PYTHON_WHY_NOT (a reason).

set(VELA_PYTHON_AVAILABLE OFF)
set(VELA_PYTHON_WHY_NOT "")

function(vela_python_has_numpy exe out)
  execute_process(COMMAND "${exe}" -c "import numpy"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

if(NOT DEFINED Python3_EXECUTABLE)
  find_program(VELA_PYTHON_FIRST NAMES python3 NO_CACHE)
  set(chosen "")
  if(VELA_PYTHON_FIRST)
    vela_python_has_numpy("${VELA_PYTHON_FIRST}" first_ok)
    if(first_ok)
      set(chosen "${VELA_PYTHON_FIRST}")
    endif()
  endif()
  if(NOT chosen AND EXISTS /usr/bin/python3)
    vela_python_has_numpy(/usr/bin/python3 system_ok)
    if(system_ok)
      set(chosen /usr/bin/python3)
      if(VELA_PYTHON_FIRST)
        message(STATUS "velaspectra: ${VELA_PYTHON_FIRST} has no numpy; using /usr/bin/python3")
      endif()
    endif()
  endif()
  if(chosen)
    set(Python3_EXECUTABLE "${chosen}" CACHE FILEPATH "The Python interpreter velaspectra is built for")
  endif()
endif()

find_package(Python3 COMPONENTS Interpreter Development.Module NumPy)
if(NOT Python3_FOUND)
  set(VELA_PYTHON_WHY_NOT "no Python 3 with numpy and its headers (Debian: python3-dev python3-numpy)")
else()
  # pybind11 from the system (pybind11-dev); its CMake files use the
  # interpreter found above.
  find_package(pybind11 CONFIG QUIET)
  if(NOT pybind11_FOUND)
    set(VELA_PYTHON_WHY_NOT "pybind11 not found (Debian: pybind11-dev)")
  else()
    set(VELA_PYTHON_AVAILABLE ON)
  endif()
endif()
