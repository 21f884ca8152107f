// The tables of colours from other programs over arbitrary bytes: every kind's reader,
// the recognition, the whole read from a file, and colours taken from the bytes written
// in each kind and read back.
#include "core/Error.h"
#include "files/ColourFile.h"
#include "files/ColourTables.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using rindel::ColourTableKind;
using rindel::Rgb;

// Checks the readers of other programs' colour tables in three passes over the same input.
// CheckReaders gives the raw bytes to each kind's parser, CheckFileRead compares ReadColourTable
// with a table built by hand from recognition and parsing, and CheckRoundTrips writes colours
// taken from the bytes in each readable format and expects them back unchanged. Broken rules abort
// through Check; rindel::Error counts as a proper refusal where it is caught.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The kinds whose parser may succeed. RiffPalette is missing because CheckReaders expects it to be
// refused, and ColourFile because it has a reader of its own.
constexpr ColourTableKind kReadKinds[] = {
    ColourTableKind::GimpPalette,  ColourTableKind::HexList,    ColourTableKind::JascPalette,
    ColourTableKind::CvatLabelMap, ColourTableKind::AdobeTable,
};

bool InRange(const Rgb& c) {
    const auto ok = [](int v) { return v >= 0 && v <= 255; };
    return ok(c.Red) && ok(c.Green) && ok(c.Blue);
}

// Every text line holds at most one colour.
std::size_t MostLines(std::string_view bytes) {
    // An upper bound, not an exact count: "\r\n" adds two, so "a\r\nb" gives 3 for two lines. The
    // added one stands for a last line without an end.
    std::size_t ends = 0;
    for (const char c : bytes)
        ends += c == '\r' || c == '\n';
    return ends + 1;
}

// Colours either come out whole and in range, or a message does.
void CheckReaders(std::string_view bytes) {
    for (const ColourTableKind kind : kReadKinds) {
        try {
            const std::vector<Rgb> colours = rindel::ParseColourTable(kind, bytes, "fuzz");
            for (const Rgb& c : colours)
                Check(InRange(c));
            // 256 colours of three bytes make 768, and the longer form has 4 bytes more. No other
            // length may be accepted.
            if (kind == ColourTableKind::AdobeTable)
                Check(colours.size() <= 256 && (bytes.size() == 768 || bytes.size() == 772));
            else
                Check(colours.size() <= MostLines(bytes));
        } catch (const rindel::Error& e) {
            // The message must quote the name passed to the parser, so that the user can tell
            // which file was refused.
            Check(std::string_view(e.what()).find("\"fuzz\"") != std::string_view::npos);
        }
    }
    // This kind has to be refused for every input, so returning normally is the failure here.
    bool refused = false;
    try {
        rindel::ParseColourTable(ColourTableKind::RiffPalette, bytes, "fuzz");
    } catch (const rindel::Error&) {
        refused = true;
    }
    Check(refused);
}

// Starts at row 1, leaving out the headings; CheckFileRead tests the heading cell separately.
std::vector<std::array<std::string, 3>> RowsOf(const rindel::SpecifiedColorTable& table) {
    std::vector<std::array<std::string, 3>> rows;
    for (int row = 1; row < table.RowCount(); ++row)
        rows.push_back({table.Cell(0, row), table.Cell(1, row), table.Cell(2, row)});
    return rows;
}

// The read from a file named by no extension: the kind comes from the content alone,
// and the table is what that kind's reader gives.
void CheckFileRead(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("colourtables", MFD_CLOEXEC);
    // The descriptor is kept from one input to the next, so the old content is cut off before
    // writing.
    Check(fd >= 0 && ::ftruncate(fd, 0) == 0 &&
          ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The table starts with marks in a heading and in a data row. That shows whether a good read
    // clears old rows but keeps headings, and whether a failed one leaves all as it was.
    rindel::SpecifiedColorTable before;
    before.SetCell(0, 0, "x");
    before.SetRowCount(4);
    before.SetCell(1, 2, "7");
    rindel::SpecifiedColorTable expected = before;
    std::string expectedError;
    const ColourTableKind kind = rindel::RecogniseColourTable(path, bytes);
    if (kind == ColourTableKind::ColourFile) {
        rindel::ReadColourFile(expected, path);
    } else {
        try {
            const std::vector<Rgb> colours = rindel::ParseColourTable(kind, bytes, path);
            // A table without colours still keeps one data row: no colours give 2 rows with the
            // heading, 5 colours give 6.
            expected.SetRowCount(static_cast<int>(colours.empty() ? 1 : colours.size()) + 1);
            // Blanks the row that stays when there are no colours, since the loop below then
            // writes nothing.
            for (int col = 0; col < 3; ++col)
                expected.SetCell(col, 1, "");
            for (std::size_t i = 0; i < colours.size(); ++i) {
                const int row = static_cast<int>(i) + 1;
                expected.SetCell(0, row, std::to_string(colours[i].Red));
                expected.SetCell(1, row, std::to_string(colours[i].Green));
                expected.SetCell(2, row, std::to_string(colours[i].Blue));
            }
        } catch (const rindel::Error& e) {
            expectedError = e.what();
        }
    }

    rindel::SpecifiedColorTable table = before;
    std::string error;
    try {
        rindel::ReadColourTable(table, path, size);
    } catch (const rindel::Error& e) {
        error = e.what();
    }
    // Both sides must fail or succeed together, and with the same text; an empty string stands for
    // success.
    Check(error == expectedError);
    Check(RowsOf(table) == RowsOf(expected) && table.Cell(0, 0) == "x");
    // A failed read must leave the caller's table entirely unchanged, headings included.
    if (!error.empty())
        Check(table == before);
}

// A name from the bytes, without what would end its line or, in a label map, its field
// or make it a comment.
std::string NameFrom(std::string_view bytes, std::size_t at, std::string_view drop) {
    std::string name;
    // Looks at no more than 12 bytes from the given place. Dropped bytes are not made up for, so
    // the name may be shorter or empty.
    for (std::size_t i = at; i < bytes.size() && i < at + 12; ++i)
        if (drop.find(bytes[i]) == std::string_view::npos)
            name += bytes[i];
    return name;
}

void CheckRead(ColourTableKind kind, const std::string& path, const std::string& text,
               const std::vector<Rgb>& colours) {
    // Recognition has to find the kind before parsing is tried, as the two work together in a real
    // read.
    Check(rindel::RecogniseColourTable(path, text) == kind);
    Check(rindel::ParseColourTable(kind, text, path) == colours);
}

// The bytes as colours, three a colour, written in each kind and read back.
void CheckRoundTrips(std::string_view bytes) {
    std::vector<Rgb> colours;
    // Only whole triples count, so one or two bytes left over are ignored. The limit of 300 lies
    // above 256 so that the text formats are also tried with more colours than the Adobe table
    // holds.
    for (std::size_t i = 0; i + 2 < bytes.size() && colours.size() < 300; i += 3)
        colours.push_back({static_cast<unsigned char>(bytes[i]),
                           static_cast<unsigned char>(bytes[i + 1]),
                           static_cast<unsigned char>(bytes[i + 2])});
    // The lowest bit of the first byte chooses the line ends and, further down, the case of the
    // hex digits.
    const bool crlf = !bytes.empty() && (bytes[0] & 1);
    const std::string end = crlf ? "\r\n" : "\n";
    const std::string_view lineEnds("\r\n", 2);
    const std::string_view labelBreaks("\r\n:#", 4);
    const auto decimal = [](const Rgb& c, std::string_view gap) {
        return std::to_string(c.Red) + std::string(gap) + std::to_string(c.Green) +
               std::string(gap) + std::to_string(c.Blue);
    };

    std::string gimp = "GIMP Palette" + end + "Name: " + NameFrom(bytes, 0, lineEnds) + end +
                       "Columns: 16" + end + "#" + end;
    std::string hex;
    std::string jasc = "JASC-PAL" + end + "0100" + end + std::to_string(colours.size()) + end;
    std::string cvat = "# label:color_rgb:parts:actions" + end;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb& c = colours[i];
        gimp += decimal(c, " ") + "\t" + NameFrom(bytes, i, lineEnds) + end;
        // Both digit sets in one string: an offset of 16 reaches the capitals. For 171, 171 / 16 =
        // 10 and 171 % 16 = 11 give "ab", or "AB" with the offset.
        static constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";
        const int upper = crlf ? 16 : 0;
        hex += '#';
        for (const int v : {c.Red, c.Green, c.Blue}) {
            hex += kDigits[upper + v / 16];
            hex += kDigits[upper + v % 16];
        }
        hex += end;
        jasc += decimal(c, " ") + end;
        cvat += NameFrom(bytes, i, labelBreaks) + ":" + decimal(c, ",") + "::" + end;
    }
    // Three of these formats share the name "keep.txt", so its extension cannot tell them apart
    // and the content must.
    CheckRead(ColourTableKind::GimpPalette, "keep.txt", gimp, colours);
    CheckRead(ColourTableKind::HexList, "keep.hex", hex, colours);
    CheckRead(ColourTableKind::JascPalette, "keep.txt", jasc, colours);
    CheckRead(ColourTableKind::CvatLabelMap, "keep.txt", cvat, colours);

    if (colours.size() <= 256) {
        // Slots without a colour stay zero and would read as black if the count below were
        // ignored.
        std::string adobe(772, '\0');
        for (std::size_t i = 0; i < colours.size(); ++i) {
            adobe[3 * i] = static_cast<char>(colours[i].Red);
            adobe[3 * i + 1] = static_cast<char>(colours[i].Green);
            adobe[3 * i + 2] = static_cast<char>(colours[i].Blue);
        }
        // The count is stored high byte first: 256 colours give the bytes 1 and 0, and 5 colours
        // give 0 and 5.
        adobe[768] = static_cast<char>(colours.size() >> 8);
        adobe[769] = static_cast<char>(colours.size() & 0xFF);
        adobe[770] = adobe[771] = static_cast<char>(0xFF);
        CheckRead(ColourTableKind::AdobeTable, "keep.act", adobe, colours);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The readers come first on the raw input; the later passes build on the same parsers through
    // files and well-formed text.
    CheckReaders(bytes);
    // Recognition looks at names and bytes only, whatever they are.
    for (const std::string_view name :
         {"a.txt", "a.gpl", "a.hex", "a.pal", "a.act", "labelmap.txt"})
        rindel::RecogniseColourTable(name, bytes);
    CheckFileRead(data, size);
    CheckRoundTrips(bytes);
    return 0;
}
