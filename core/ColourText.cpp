/*
 * Turns the text of a colour component into a 32-bit number, and builds the range check, the
 * clamped fill colour and the message wrappers on that conversion. TryTextToInt strips leading
 * spaces and one sign, then hands the remaining digits to ReadHex or ReadDecimal. Failure travels
 * as nullopt up to TextToInt, which throws, or CheckRGB, which reports it as text. The functions
 * share no state, so they can be called in any order.
 */
#include "core/ColourText.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <algorithm>

namespace rindel {

namespace {

constexpr std::int64_t kInt32Min = -2147483648LL;
constexpr std::int64_t kInt32Max = 2147483647LL;
constexpr std::uint64_t kUint32Max = 0xFFFFFFFFULL;

// The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative there and
// count as blank.
bool IsBlankByte(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The digits after a hex prefix; the value is capped just above 32 bits so that
// any number of digits is read without overflow.
std::optional<std::int32_t> ReadHex(std::string_view digits, bool negative) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > kUint32Max)
            return std::nullopt;
    }
    // The 32 bits are reinterpreted as signed, so $FFFFFFFF gives -1 and $80000000 the smallest
    // integer. Negating while unsigned wraps instead of overflowing: -$FF becomes 0xFFFFFF01,
    // which is -255.
    auto bits = static_cast<std::uint32_t>(value);
    if (negative)
        bits = 0U - bits;
    return static_cast<std::int32_t>(bits);
}

std::optional<std::int32_t> ReadDecimal(std::string_view digits, bool negative) {
    if (digits.empty())
        return std::nullopt;
    // The negative side reaches one further: -2147483648 converts, 2147483648 does not. Testing
    // after each digit keeps value small enough that the next multiplication by 10 fits in 64
    // bits.
    const std::int64_t limit = negative ? -kInt32Min : kInt32Max;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

std::optional<std::int32_t> TryTextToInt(std::string_view text) {
    std::size_t pos = 0;
    // Only leading spaces are skipped; a tab, or a space after the digits, makes the conversion
    // fail.
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    std::string_view rest = text.substr(pos);

    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }

    if (!rest.empty() && (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X'))
        return ReadHex(rest.substr(1), negative);
    // A lone 0 or a text such as 012 falls through and is read as decimal.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        return ReadHex(rest.substr(2), negative);
    return ReadDecimal(rest, negative);
}

std::int32_t TextToInt(std::string_view text) {
    const auto value = TryTextToInt(text);
    if (!value)
        throw Error(Msg::NotInteger(text));
    return *value;
}

bool CheckRGB(std::string_view text, std::string& errorText) {
    errorText.clear();
    const auto value = TryTextToInt(text);
    if (!value) {
        errorText = Msg::NotInteger(text);
        return false;
    }
    if (*value < 0 || *value > 255) {
        errorText = Msg::ComponentRange();
        return false;
    }
    return true;
}

std::string FillColorMessage(Component component, std::string_view errorText) {
    return Msg::FillColor(component, errorText);
}

std::string TableRowMessage(int row, Component component, std::string_view errorText) {
    return Msg::TableRow(row, component, errorText);
}

Rgb ReadFillColor(std::string_view red, std::string_view green, std::string_view blue) {
    Rgb colour;
    // Separate statements fix which failure is raised first. Out-of-range numbers are accepted
    // here, unlike in CheckRGB: 300 becomes 255 and -5 becomes 0.
    colour.Red = ClampComponent(TextToInt(red));
    colour.Green = ClampComponent(TextToInt(green));
    colour.Blue = ClampComponent(TextToInt(blue));
    return colour;
}

int ClampComponent(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 255));
}

std::string IntToText(std::int64_t value) {
    return std::to_string(value);
}

std::string TrimBlanks(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlankByte(text[first]))
        ++first;
    // Stopping at first leaves an all-blank text as an empty string.
    while (last > first && IsBlankByte(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

bool TextEquals(std::string_view a, std::string_view b) {
    return a == b;
}

} // namespace rindel
