// What the compiled modules of velaspectra share: the arrays they take and
// how a library status becomes a Python exception.  The Python side hands
// C-contiguous float64 arrays; these checks stand between them and the C
// library's int32_t counts.
#ifndef VELA_PYTHON_ARRAYS_H
#define VELA_PYTHON_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "vela/engine.h"

namespace vela_py {

using f64_array = pybind11::array_t<double, pybind11::array::c_style>;

// A library status (VELA_ENOMEM: MemoryError, the others: ValueError with
// the library's message).
[[noreturn]] inline void raise_status(int32_t status, const char* msg) {
    if (status == VELA_ENOMEM) throw std::bad_alloc();
    throw pybind11::value_error(msg[0] != '\0' ? msg : "the library refused its arguments");
}

// The length of a 1-D array as the library counts samples.
inline int32_t length32(const pybind11::array& a, const char* what) {
    if (a.ndim() != 1) throw pybind11::value_error(std::string(what) + " must be 1-D");
    // numpy arrays may sit at any byte offset; the library reads doubles.
    if (reinterpret_cast<std::uintptr_t>(a.data()) % alignof(double) != 0)
        throw pybind11::value_error(std::string(what) + " is not aligned for float64");
    if (a.size() > std::numeric_limits<int32_t>::max())
        throw pybind11::value_error(std::string(what) + " has more than 2^31 - 1 values");
    return static_cast<int32_t>(a.size());
}

}  // namespace vela_py

#endif
