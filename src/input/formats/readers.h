// One reader per format: a cheap look at the content for detection, and the
// full parse.  Internal to the vela_prep library.
#ifndef VELA_PREP_READERS_H
#define VELA_PREP_READERS_H

#include "input/formats/text.h"

namespace vprep::detail {

bool looks_like_at2(const lines& ln);
bool looks_like_smc(const lines& ln);
bool looks_like_cosmos(const lines& ln);
bool looks_like_knet(const lines& ln);
bool looks_like_csv(const lines& ln);

parsed read_at2(const lines& ln);
parsed read_smc(const lines& ln);
parsed read_cosmos(const lines& ln);
parsed read_knet(const lines& ln);
parsed read_csv(const lines& ln);

inline parsed fail(problem kind, long line, std::string what) {
    parsed p;
    p.error = {kind, line, std::move(what)};
    return p;
}
inline parsed fail(const failure& f) {
    parsed p;
    p.error = f;
    return p;
}

}  // namespace vprep::detail

#endif
