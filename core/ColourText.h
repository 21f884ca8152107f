#pragma once

#include "core/Rgb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rules by which colour component texts become numbers, are checked and are
// compared. Texts are UTF-8 in memory; only bytes below 0x80 have a meaning here.
namespace rindel {

// The conversion; raises Error(Msg::NotInteger(text)) when the text is no integer.
std::int32_t TextToInt(std::string_view text);
// The same conversion without raising: nullopt where TextToInt would fail.
std::optional<std::int32_t> TryTextToInt(std::string_view text);

// True when the text converts and lies in 0..255. errorText is emptied first and
// then holds the conversion or range message when the result is false.
bool CheckRGB(std::string_view text, std::string& errorText);

std::string FillColorMessage(Component component, std::string_view errorText);
std::string TableRowMessage(int row, Component component, std::string_view errorText);

// Converts red, green, blue in that order and clamps each; raises the conversion
// failure of the first text that does not convert.
Rgb ReadFillColor(std::string_view red, std::string_view green, std::string_view blue);
int ClampComponent(std::int64_t value);

std::string IntToText(std::int64_t value);
// Drops every byte 0x00..0x20 at both ends.
std::string TrimBlanks(std::string_view text);
bool TextEquals(std::string_view a, std::string_view b);

} // namespace rindel
