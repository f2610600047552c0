// PEER NGA .VT2: the velocity beside an AT2, in cm/s, laid out as the AT2 is
// (at2.cpp).  Read to look at and to compare with, never as acceleration.
#include "input/formats/readers.h"

namespace vprep::detail {

bool looks_like_vt2(const lines& ln) { return looks_like_peer(ln, quantity::velocity); }
parsed read_vt2(const lines& ln) { return read_peer(ln, format::vt2, quantity::velocity); }

}  // namespace vprep::detail
