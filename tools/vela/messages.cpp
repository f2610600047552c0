#include "messages.h"

#include "cli/diag.h"

namespace vcmd {

std::string escaped(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

void diag_text(const char* prog, std::string_view text) { vio::diag(prog, "%s", escaped(text).c_str()); }

}  // namespace vcmd
