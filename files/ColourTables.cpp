#include "files/ColourTables.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ColourFile.h"
#include "files/Extension.h"
#include "files/ReadOnlyFile.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>

namespace rindel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The formats' names as their own programs write them, for the messages.
constexpr std::string_view kGimpName = "GIMP Palette";
constexpr std::string_view kJascName = "JASC-PAL";
constexpr std::string_view kHexName = "HEX";
constexpr std::string_view kCvatName = "CVAT labelmap";

constexpr std::string_view kGimpSignature = "GIMP Palette";
constexpr std::string_view kJascSignature = "JASC-PAL";
constexpr std::string_view kJascVersion = "0100";
constexpr std::string_view kCvatHeader = "# label:color_rgb:parts:actions";

// 256 RGB triples, then optionally a big-endian colour count and transparent index.
constexpr std::size_t kAdobeEntries = 256;
constexpr std::size_t kAdobePlainSize = 3 * kAdobeEntries;
constexpr std::size_t kAdobeCountedSize = kAdobePlainSize + 4;

bool IsBlank(char c) {
    // CR too: a stray one before a line's end is no content.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

// The lines of a text, numbered from 1. CR LF, LF and a lone CR each end a line, as
// in the colour file, so that line numbers agree with what an editor shows.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    bool Next(std::string_view& line) {
        if (m_pos >= m_text.size())
            return false;
        std::size_t end = m_text.find_first_of("\r\n", m_pos);
        if (end == std::string_view::npos)
            end = m_text.size();
        line = m_text.substr(m_pos, end - m_pos);
        m_pos = end;
        if (m_pos < m_text.size() && m_text[m_pos] == '\r')
            ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '\n')
            ++m_pos;
        ++m_number;
        return true;
    }
    // The number of the last line given, or of lines read so far.
    long long Number() const { return m_number; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    long long m_number = 0;
};

// The next run of non-blanks, rest moved past it; empty at the end.
std::string_view NextWord(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && IsBlank(rest[start]))
        ++start;
    std::size_t end = start;
    while (end < rest.size() && !IsBlank(rest[end]))
        ++end;
    const std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

// Decimal digits of a value up to max; no sign, no blank.
bool ParseDecimal(std::string_view text, long long max, long long& value) {
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > max)
            return false;
    }
    return true;
}

bool ParseComponent(std::string_view text, int& value) {
    long long parsed = 0;
    if (!ParseDecimal(text, 255, parsed))
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// Three blank-separated components at the start of rest, rest moved past them.
bool ParseRgbWords(std::string_view& rest, Rgb& colour) {
    return ParseComponent(NextWord(rest), colour.Red) &&
           ParseComponent(NextWord(rest), colour.Green) &&
           ParseComponent(NextWord(rest), colour.Blue);
}

// "R,G,B", blanks allowed around each component.
bool ParseCommaRgb(std::string_view text, Rgb& colour) {
    std::array<int*, 3> targets{&colour.Red, &colour.Green, &colour.Blue};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::size_t comma = text.find(',');
        const bool last = i + 1 == targets.size();
        if (last != (comma == std::string_view::npos))
            return false;
        if (!ParseComponent(Trim(text.substr(0, comma)), *targets[i]))
            return false;
        text = last ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

[[noreturn]] void BadLine(const std::string& path, const LineReader& lines,
                          std::string_view format) {
    throw Error(Msg::BadColourTableLine(path, lines.Number(), format));
}

[[noreturn]] void EndsEarly(const std::string& path, const LineReader& lines,
                            std::string_view format) {
    throw Error(Msg::ColourTableEndsEarly(path, lines.Number(), format));
}

bool IsCommentOrBlank(std::string_view trimmed) {
    return trimmed.empty() || trimmed.front() == '#';
}

std::vector<Rgb> ParseGimp(std::string_view text, const std::string& path) {
    LineReader lines(text);
    std::string_view line;
    if (!lines.Next(line))
        EndsEarly(path, lines, kGimpName);
    if (Trim(line) != kGimpSignature)
        BadLine(path, lines, kGimpName);
    std::vector<Rgb> colours;
    while (lines.Next(line)) {
        const std::string_view trimmed = Trim(line);
        if (IsCommentOrBlank(trimmed))
            continue;
        // The header's lines come before the colours; their values mean nothing here.
        if (colours.empty() && (trimmed.starts_with("Name:") || trimmed.starts_with("Columns:")))
            continue;
        std::string_view rest = trimmed;
        Rgb colour;
        // Whatever follows the third component and a blank is the colour's name.
        if (!ParseRgbWords(rest, colour))
            BadLine(path, lines, kGimpName);
        colours.push_back(colour);
    }
    return colours;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<Rgb> ParseHex(std::string_view text, const std::string& path) {
    LineReader lines(text);
    std::string_view line;
    std::vector<Rgb> colours;
    while (lines.Next(line)) {
        std::string_view digits = Trim(line);
        if (digits.empty())
            continue;
        if (digits.front() == '#')
            digits.remove_prefix(1);
        if (digits.size() != 6)
            BadLine(path, lines, kHexName);
        std::array<int, 3> components{};
        for (std::size_t i = 0; i < components.size(); ++i) {
            const int high = HexDigit(digits[2 * i]);
            const int low = HexDigit(digits[2 * i + 1]);
            if (high < 0 || low < 0)
                BadLine(path, lines, kHexName);
            components[i] = high * 16 + low;
        }
        colours.push_back({components[0], components[1], components[2]});
    }
    return colours;
}

std::vector<Rgb> ParseJasc(std::string_view text, const std::string& path) {
    LineReader lines(text);
    std::string_view line;
    const auto header = [&](std::string_view expected) {
        if (!lines.Next(line))
            EndsEarly(path, lines, kJascName);
        if (Trim(line) != expected)
            BadLine(path, lines, kJascName);
    };
    header(kJascSignature);
    header(kJascVersion);
    if (!lines.Next(line))
        EndsEarly(path, lines, kJascName);
    long long count = 0;
    if (!ParseDecimal(Trim(line), std::numeric_limits<int>::max(), count))
        BadLine(path, lines, kJascName);

    // Grown line by line, never reserved from the count: the file may lie about it.
    std::vector<Rgb> colours;
    for (long long i = 0; i < count; ++i) {
        if (!lines.Next(line))
            EndsEarly(path, lines, kJascName);
        std::string_view rest = line;
        Rgb colour;
        if (!ParseRgbWords(rest, colour) || !Trim(rest).empty())
            BadLine(path, lines, kJascName);
        colours.push_back(colour);
    }
    // Blank lines may close the file; a colour beyond the count means the count is wrong.
    while (lines.Next(line))
        if (!Trim(line).empty())
            BadLine(path, lines, kJascName);
    return colours;
}

// Fields "name:R,G,B:parts:actions"; a name holds no ":".
struct LabelLine {
    std::string_view colour;
    int fields = 0;
};

LabelLine SplitLabelLine(std::string_view trimmed) {
    LabelLine out;
    out.fields = 1 + static_cast<int>(std::count(trimmed.begin(), trimmed.end(), ':'));
    const std::size_t first = trimmed.find(':');
    if (first != std::string_view::npos) {
        const std::string_view rest = trimmed.substr(first + 1);
        out.colour = Trim(rest.substr(0, rest.find(':')));
    }
    return out;
}

std::vector<Rgb> ParseCvat(std::string_view text, const std::string& path) {
    LineReader lines(text);
    std::string_view line;
    std::vector<Rgb> colours;
    while (lines.Next(line)) {
        const std::string_view trimmed = Trim(line);
        if (IsCommentOrBlank(trimmed))
            continue;
        const LabelLine label = SplitLabelLine(trimmed);
        if (label.fields < 2)
            BadLine(path, lines, kCvatName);
        // A label the map gives no colour has none to keep.
        if (label.colour.empty())
            continue;
        Rgb colour;
        if (!ParseCommaRgb(label.colour, colour))
            BadLine(path, lines, kCvatName);
        colours.push_back(colour);
    }
    return colours;
}

std::vector<Rgb> ParseAdobe(std::string_view bytes, const std::string& path) {
    if (bytes.size() != kAdobePlainSize && bytes.size() != kAdobeCountedSize)
        throw Error(Msg::BadAdobeTableSize(path, bytes.size()));
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    std::size_t count = kAdobeEntries;
    if (bytes.size() == kAdobeCountedSize) {
        // The count says how many entries are colours; the rest is padding. A count of 0
        // is read as no colour rather than as all 256: keeping 256 padding entries
        // (mostly black) would leave those colours unfilled without a word, while an
        // empty table shows itself. The transparent index that follows is not needed:
        // its entry is still a colour of the table.
        count = std::size_t{byteAt(kAdobePlainSize)} << 8 | byteAt(kAdobePlainSize + 1);
        if (count > kAdobeEntries)
            throw Error(Msg::BadAdobeTableCount(path, static_cast<int>(count)));
    }
    std::vector<Rgb> colours;
    colours.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        colours.push_back({byteAt(3 * i), byteAt(3 * i + 1), byteAt(3 * i + 2)});
    return colours;
}

// The first non-blank line that is no comment has the label map's four fields with a
// colour in the second, or the map's own header comment comes first.
bool LooksLikeLabelMap(std::string_view text) {
    LineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        const std::string_view trimmed = Trim(line);
        if (trimmed == kCvatHeader)
            return true;
        if (IsCommentOrBlank(trimmed))
            continue;
        const LabelLine label = SplitLabelLine(trimmed);
        Rgb colour;
        return label.fields == 4 && ParseCommaRgb(label.colour, colour);
    }
    return false;
}

std::string_view FirstLine(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string_view FileName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsRiff(std::string_view bytes) {
    return bytes.starts_with("RIFF");
}

// To the end rather than to the size told at opening (a file under /proc tells 0), but
// never past maxBytes, so that a file growing while it is read cannot take the memory.
std::vector<std::uint8_t> ReadAtMost(const ReadOnlyFile& file, const std::string& path,
                                     std::uint64_t maxBytes) {
    const auto tooLarge = [&] {
        return Error(Msg::ColourFileTooLarge(path, static_cast<int>(maxBytes >> 20)));
    };
    if (file.Size() > maxBytes)
        throw tooLarge();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()) + 1);
    std::size_t done = 0;
    for (;;) {
        done += file.ReadAt(done, std::span(bytes).subspan(done));
        if (done < bytes.size())
            break;
        if (done > maxBytes)
            throw tooLarge();
        // done is at least 1 and at most maxBytes here, so neither sum can overflow.
        bytes.resize(done +
                     static_cast<std::size_t>(std::min<std::uint64_t>(done, maxBytes - done + 1)));
    }
    bytes.resize(done);
    return bytes;
}

void StoreColours(SpecifiedColorTable& table, const std::vector<Rgb>& colours) {
    if (colours.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::bad_alloc(); // more rows than a table can count
    // Built aside, the header copied, so that nothing can leave the table half loaded.
    SpecifiedColorTable loaded;
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
        loaded.SetCell(col, 0, table.Cell(col, 0));
    loaded.SetRowCount(static_cast<int>(std::max<std::size_t>(colours.size(), 1)) + 1);
    int row = 0;
    for (const Rgb& colour : colours) {
        ++row;
        loaded.SetCell(0, row, std::to_string(colour.Red));
        loaded.SetCell(1, row, std::to_string(colour.Green));
        loaded.SetCell(2, row, std::to_string(colour.Blue));
    }
    table = std::move(loaded);
}

} // namespace

ColourTableKind RecogniseColourTable(std::string_view path, std::string_view bytes) {
    const std::string_view name = FileName(path);
    const std::string_view extension = Extension(name);
    const auto named = [&](std::string_view e) { return SameIgnoringCase(extension, e); };
    if (named("act") && (bytes.size() == kAdobePlainSize || bytes.size() == kAdobeCountedSize))
        return ColourTableKind::AdobeTable;

    const std::string_view first = Trim(FirstLine(WithoutByteOrderMark(bytes)));
    if (first == kGimpSignature)
        return ColourTableKind::GimpPalette;
    if (first == kJascSignature)
        return ColourTableKind::JascPalette;
    if (IsRiff(bytes) && bytes.size() >= 12 && bytes.substr(8, 4) == "PAL ")
        return ColourTableKind::RiffPalette;

    // Named for a kind but without its signature: read as that kind, so that the
    // message tells what is wrong instead of colour rows made of the file's words.
    if (named("act"))
        return ColourTableKind::AdobeTable;
    if (named("gpl"))
        return ColourTableKind::GimpPalette;
    if (named("pal"))
        return IsRiff(bytes) ? ColourTableKind::RiffPalette : ColourTableKind::JascPalette;
    if (named("hex"))
        return ColourTableKind::HexList;
    if (SameIgnoringCase(name, "labelmap.txt") || LooksLikeLabelMap(WithoutByteOrderMark(bytes)))
        return ColourTableKind::CvatLabelMap;
    return ColourTableKind::ColourFile;
}

std::vector<Rgb> ParseColourTable(ColourTableKind kind, std::string_view bytes,
                                  const std::string& path) {
    switch (kind) {
    case ColourTableKind::GimpPalette:
        return ParseGimp(WithoutByteOrderMark(bytes), path);
    case ColourTableKind::HexList:
        return ParseHex(WithoutByteOrderMark(bytes), path);
    case ColourTableKind::JascPalette:
        return ParseJasc(WithoutByteOrderMark(bytes), path);
    case ColourTableKind::CvatLabelMap:
        return ParseCvat(WithoutByteOrderMark(bytes), path);
    case ColourTableKind::AdobeTable:
        return ParseAdobe(bytes, path);
    case ColourTableKind::RiffPalette:
        throw Error(Msg::RiffPaletteNotRead(path));
    case ColourTableKind::ColourFile:
        break;
    }
    throw std::invalid_argument("a colour file is read by ReadColourFile");
}

void ReadColourTable(SpecifiedColorTable& table, const std::string& path, std::uint64_t maxBytes) {
    const std::vector<std::uint8_t> bytes = [&] {
        const ReadOnlyFile file(path);
        return ReadAtMost(file, path, maxBytes);
    }();
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const ColourTableKind kind = RecogniseColourTable(path, view);
    if (kind == ColourTableKind::ColourFile) {
        // Read anew by its own reader, so that every rule and message of it holds.
        ReadColourFile(table, path, maxBytes);
        return;
    }
    StoreColours(table, ParseColourTable(kind, view, path));
}

} // namespace rindel
