/*
 * Turns a colour file into table rows and back. Reading settles one encoding for the whole file,
 * then walks its lines, splits each into items and stores them, so that line n becomes row n below
 * the header. The caller's table is replaced only after all of this has succeeded. Writing joins
 * the cells as they stand and hands the whole text to ReplaceFile at once.
 */
#include "files/ColourFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"

#include <iconv.h>
#include <limits>
#include <new>
#include <span>

namespace rindel {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

bool IsBlank(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x01 && byte <= 0x20;
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // low and high narrow the second byte only, where overlong forms, surrogates and values
        // past U+10FFFF show; later bytes need just 0x80 to 0xBF. Leads 0xC0 and 0xC1 could only
        // begin overlong forms, so they fall through to the refusal.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            if (lead == 0xF4)
                high = 0x8F; // beyond U+10FFFF
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsCp932TrailByte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Owns the iconv descriptor, hence no copies: two owners would close it twice. Where iconv does
// not offer CP932, Convert fails at the first byte and DecodeCp932 carries on without it.
class Converter {
public:
    Converter() : m_cd(::iconv_open("UTF-8", "CP932")) {}
    ~Converter() {
        if (IsOpen())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; in and out are moved past what was done.
    // Returns false at a byte it cannot convert.
    bool Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
        if (!IsOpen())
            return inLeft == 0;
        char* inPtr = const_cast<char*>(in); // iconv's signature, it never writes there
        const std::size_t result = ::iconv(m_cd, &inPtr, &inLeft, &out, &outLeft);
        in = inPtr;
        // On failure iconv has already moved in and out up to the byte it stopped at, where
        // DecodeCp932 resumes. The call with null pointers returns the descriptor to its initial
        // state.
        if (result != static_cast<std::size_t>(-1))
            return true;
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return false;
    }

private:
    iconv_t m_cd;
};

std::string DecodeCp932(std::string_view bytes) {
    // Every input byte gives at most three output bytes, U+FFFD included.
    std::string out(bytes.size() * 3, '\0');
    Converter converter;
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // The bytes 41 81 20 give "A", U+FFFD and a space: 20 cannot be a trail byte, so only 81 is
    // skipped and 20 is converted in the next round.
    while (inLeft > 0) {
        if (converter.Convert(in, inLeft, outPtr, outLeft))
            break;
        const auto lead = static_cast<unsigned char>(*in);
        if (lead < 0x80) {
            // Only without a converter: ASCII is the same in both encodings.
            *outPtr++ = *in++;
            --outLeft;
            --inLeft;
            continue;
        }
        // A pair shaped like a double-byte character stays one character, so that
        // its second byte is not read as a character of its own.
        const std::size_t skip = inLeft >= 2 && IsCp932LeadByte(lead) &&
                                         IsCp932TrailByte(static_cast<unsigned char>(in[1]))
                                     ? 2
                                     : 1;
        // The string_view ends before the array's terminator, which a loop over the array itself
        // would copy too.
        for (const char c : std::string_view(kReplacement))
            *outPtr++ = c;
        outLeft -= 3;
        in += skip;
        inLeft -= skip;
    }
    out.resize(out.size() - outLeft);
    return out;
}

// Calls visit for every line of the bytes, in order, without keeping them.
template <typename Visit> void ForEachLine(std::string_view bytes, Visit&& visit) {
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);

    std::size_t pos = 0;
    // "\r\n", "\r" and "\n" each end one line, so "a\r\n\r\nb" gives "a", "" and "b". A break at
    // the very end starts no further line.
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        visit(bytes.substr(pos, end - pos));
        pos = end;
        if (pos < bytes.size() && bytes[pos] == '\r')
            ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
}

} // namespace

void WriteColourFile(const SpecifiedColorTable& table, const std::string& path) {
    std::string text;
    // Row 0 holds the headings and stays out of the file. A single empty data row is written as
    // ",,\r\n", which ReadColourFile turns into three cells of one space.
    for (int row = 1; row < table.RowCount(); ++row) {
        text += table.Cell(0, row);
        text += ',';
        text += table.Cell(1, row);
        text += ',';
        text += table.Cell(2, row);
        text += "\r\n";
    }
    ReplaceFile(path, std::as_bytes(std::span(text.data(), text.size())));
}

void ReadColourFile(SpecifiedColorTable& table, const std::string& path, std::uint64_t maxBytes) {
    const ReadOnlyFile file(path);
    // Checked before ReadAll, so that the contents of an oversized file are not loaded. The
    // message gets the limit in units of 2^20 bytes.
    if (file.Size() > maxBytes)
        throw Error(Msg::ColourFileTooLarge(path, static_cast<int>(maxBytes >> 20)));
    const std::string text = [&file] {
        const std::vector<std::uint8_t> bytes = file.ReadAll();
        return DecodeColourFileText(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }();
    // Lines are walked twice rather than kept: memory grows with the rows alone.
    std::size_t lines = 0;
    ForEachLine(text, [&](std::string_view) { ++lines; });
    // An empty file, or one that starts with NUL, leaves the table as it was.
    if (lines == 0)
        return;
    if (lines >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::bad_alloc(); // more rows than a table can count

    // Built aside and swapped in, so that nothing can leave the table half loaded.
    SpecifiedColorTable loaded = table;
    loaded.SetRowCount(static_cast<int>(lines) + 1);
    int row = 0;
    ForEachLine(text, [&](std::string_view line) { StoreItems(loaded, ++row, SplitItems(line)); });
    table = std::move(loaded);
}

std::string DecodeColourFileText(std::string_view bytes) {
    const std::size_t zero = bytes.find('\0');
    // Cut before the check, so that bytes after a NUL cannot sway the choice of encoding. One
    // invalid sequence before it sends the whole text through CP932.
    if (zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return DecodeCp932(bytes);
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    ForEachLine(bytes, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::vector<std::string> SplitItems(std::string_view line) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
    };

    skipBlanks();
    // Each round consumes at least one character: an empty unquoted item arises only at a comma,
    // which is passed below. Blanks separate as commas do, so "1 2,3" gives three items, while
    // "1,,3" gives "1", "" and "3".
    while (pos < line.size()) {
        std::string item;
        // Inside quotes, commas and blanks are kept and a doubled quote stands for one. Without a
        // closing quote the item runs to the end of the line.
        if (line[pos] == '"') {
            ++pos;
            while (pos < line.size()) {
                if (line[pos] != '"') {
                    item += line[pos++];
                } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
                    item += '"';
                    pos += 2;
                } else {
                    ++pos;
                    break;
                }
            }
        } else {
            const std::size_t start = pos;
            while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != ',')
                ++pos;
            item = line.substr(start, pos - start);
        }
        items.push_back(std::move(item));

        skipBlanks();
        if (pos < line.size() && line[pos] == ',') {
            // A comma as the last character has one empty item after it: "1,2," gives "1", "2" and
            // "".
            if (pos + 1 == line.size())
                items.emplace_back();
            ++pos;
            skipBlanks();
        }
    }
    return items;
}

void StoreItems(SpecifiedColorTable& table, int row, const std::vector<std::string>& items) {
    // Cleared first, because the search below takes an empty cell as a free one.
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
        table.SetCell(col, row, "");
    for (const std::string& item : items) {
        int col = 0;
        while (col < SpecifiedColorTable::kColumns && !table.Cell(col, row).empty())
            ++col;
        if (col == SpecifiedColorTable::kColumns)
            break; // every later item would be dropped as well
        // An empty item is stored as one space to hold its column; from "1,,3" the 3 would
        // otherwise land in column 1.
        table.SetCell(col, row, item.empty() ? std::string(" ") : item);
    }
}

} // namespace rindel
