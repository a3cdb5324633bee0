// Text from a user (a song's token, a file's name) as a message may show
// it: a terminal acts on the control characters in what it is sent (ESC
// starts a sequence that can retitle the window or clear the screen), and
// a NUL ends a C string early. Those, and bytes that are no UTF-8, are shown
// as escapes instead: \0, \a, \b, \t, \n, \v, \f, \r, or \xNN for the rest
// (ESC is \x1b). A backslash stays as it is, so that text already made
// printable is left unchanged.
#pragma once

#include <string>
#include <string_view>

namespace zeb::files {

std::string Printable(std::string_view text);

}  // namespace zeb::files
