#include "quoted_text.h"

namespace {

// The longest text a message repeats in full; a longer one is cut there.
const std::size_t max_quoted_bytes = 40;

}  // namespace

std::string quoted(std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    std::string text = "'";
    for (std::size_t k = 0; k < s.size() && k < max_quoted_bytes; k++) {
        const auto c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    text += s.size() > max_quoted_bytes ? "'... (" + std::to_string(s.size()) + " bytes)" : "'";
    return text;
}
