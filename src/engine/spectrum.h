// The spectrum engine with its kernel named: vela_spectrum() is this with
// the kernel the library picks once per process (VELA_KERNEL or the best the
// CPU runs).  The tests call it with each kernel in turn, which the
// environment variable alone could not do within one process.
#ifndef VELA_ENGINE_SPECTRUM_H
#define VELA_ENGINE_SPECTRUM_H

#include <cstddef>
#include <cstdint>

#include "kernels/batch.h"
#include "vela/engine.h"

namespace vengine {

// vela_spectrum(req, out, msg, msglen) on kernel k; never throws.
int32_t spectrum(vbatch::kernel k, const vela_request* req, vela_point* out, char* msg, std::size_t msglen) noexcept;

}  // namespace vengine

#endif
