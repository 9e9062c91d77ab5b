// Bytes read from an input file, as the programs' messages repeat them.
#ifndef FILES_QUOTED_TEXT_H
#define FILES_QUOTED_TEXT_H

#include <string>
#include <string_view>

/// `s` as a message shows it: in single quotes, cut short after 40 bytes
/// (with the full length said), and every byte that is not printable ASCII
/// (and the backslash) written as \xHH, so that a NUL, a control character
/// or a terminal's escape sequence neither ends nor garbles the message.
std::string quoted(std::string_view s);

#endif
