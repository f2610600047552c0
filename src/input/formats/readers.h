// One reader per format: a cheap look at the content for detection, and the
// full parse.  Internal to the vela_prep library.
#ifndef VELA_PREP_READERS_H
#define VELA_PREP_READERS_H

#include "input/formats/text.h"

namespace vprep::detail {

// For each row of list.h: looks_like_<id>, a cheap look at the content for
// detect(), and read_<id>, the full parse.
#define VPREP_READER(id, name, title, described, tried) \
    bool looks_like_##id(const lines& ln);              \
    parsed read_##id(const lines& ln);
VPREP_FORMATS(VPREP_READER)
#undef VPREP_READER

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
