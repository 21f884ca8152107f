#pragma once

#include "core/SpecifiedColorTable.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The table of colours to keep as a text file: one line per data row, the three
// cells joined by ",", every line ending in CR LF.
namespace rindel {

void WriteColourFile(const SpecifiedColorTable& table, const std::string& path);
// Replaces the data rows by the file's lines; the table is unchanged on failure
// and for a file with no line. A file larger than maxBytes is refused unread.
void ReadColourFile(SpecifiedColorTable& table, const std::string& path,
                    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// A file's bytes as UTF-8 text, cut at the first 0x00 byte. Valid UTF-8 is kept as
// it is; anything else is read as Windows code page 932, where each byte or pair
// that is no character of that code page becomes U+FFFD.
std::string DecodeColourFileText(std::string_view bytes);

std::vector<std::string> SplitLines(std::string_view bytes);
std::vector<std::string> SplitItems(std::string_view line);
void StoreItems(SpecifiedColorTable& table, int row, const std::vector<std::string>& items);

} // namespace rindel
