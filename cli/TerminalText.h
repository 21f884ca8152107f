#pragma once

#include <string>
#include <string_view>

namespace rindel::cli {

// The text with every control character written out (\n, \x1b), so that a path or a
// cell of a file can neither move the cursor nor recolour the terminal; characters of
// valid UTF-8 that are no controls pass unchanged, stray bytes are written out too.
std::string Printable(std::string_view text);

// "where: message" on stderr, both made printable.
void PrintProblem(std::string_view where, std::string_view message);

} // namespace rindel::cli
