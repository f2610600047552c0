// PEER NGA .DT2: the displacement beside an AT2, in cm, laid out as the AT2 is
// (at2.cpp).  Read to look at and to compare with, never as acceleration.
#include "input/formats/readers.h"

namespace vprep::detail {

bool looks_like_dt2(const lines& ln) { return looks_like_peer(ln, quantity::displacement); }
parsed read_dt2(const lines& ln) { return read_peer(ln, format::dt2, quantity::displacement); }

}  // namespace vprep::detail
