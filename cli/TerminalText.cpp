/*
 * Makes text fit to show on a terminal and prints problems that way. A loop takes characters off
 * the front: printable ASCII is copied and controls are escaped. From 0x80 up, a UTF-8 check
 * decides between copying a whole sequence and escaping one byte.
 */
#include "cli/TerminalText.h"

#include <cstdio>

namespace rindel::cli {

namespace {

void AppendEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        // Two hex digits follow, high half first: 0x1B takes kHex[1] and kHex[11], giving \x1b.
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
}

// The length of the valid UTF-8 sequence at the start of text, 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code = 0;
    // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 up only codes above U+10FFFF, so
    // none of them is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC and has length 3.
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // U+0080 to U+009F are the C1 controls: some terminals obey them as escapes.
    const bool control = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || control || code > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscape(out, byte);
        } else if (byte < 0x80) {
            out += text[0];
        } else if ((length = SequenceLength(text)) != 0) {
            out.append(text.substr(0, length));
        } else {
            // The failed check left length at 0; without this reset nothing would be removed and
            // the loop would never end.
            length = 1;
            AppendEscape(out, byte);
        }
        text.remove_prefix(length);
    }
    return out;
}

void PrintProblem(std::string_view where, std::string_view message) {
    // A NUL byte has become \x00 by now, so c_str() cannot cut the text short.
    std::fprintf(stderr, "%s: %s\n", Printable(where).c_str(), Printable(message).c_str());
}

} // namespace rindel::cli
