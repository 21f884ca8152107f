// The colour file's reading path over arbitrary bytes: decoding, lines, items and
// the rows they give.
#include "core/Error.h"
#include "files/ColourFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Feeds arbitrary bytes through the colour file's reader and aborts when a result breaks one of
// its rules. The bytes are decoded to text, split into lines and items, and stored row by row in a
// table, with each stage checked before the next uses it. The same bytes are then read back
// through a file, which must give an equal table. A rindel::Error is an accepted refusal, while a
// failed check aborts and so cannot be caught as one.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Zero is left out on purpose of the range. Bytes from 0x80 up are no separators whether char is
// signed or not: they are either negative or above 0x20.
bool IsSeparator(char c) {
    return (c >= 0x01 && c <= 0x20) || c == ',';
}

// Without quotes the non-empty items are simply the runs between separators.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsSeparator(line[pos]))
            ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !IsSeparator(line[pos]))
            ++pos;
        // Trailing separators leave pos at start, and no word is added. The line "1, ,2 " gives
        // "1" and "2".
        if (pos > start)
            words.emplace_back(line.substr(start, pos - start));
    }
    return words;
}

void CheckLine(const std::string& line) {
    // The explicit length of 3 keeps the zero byte in the set; a plain literal would end before
    // it.
    Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    const std::vector<std::string> items = rindel::SplitItems(line);
    std::size_t itemBytes = 0;
    for (const std::string& item : items)
        itemBytes += item.size();
    // Splitting may drop separators and quotes but must not invent bytes.
    Check(itemBytes <= line.size());

    // Quotes can put separators inside an item, so the simple splitting of Words is a fair
    // comparison only without them.
    if (line.find('"') == std::string::npos) {
        std::vector<std::string> nonEmpty;
        for (const std::string& item : items)
            if (!item.empty())
                nonEmpty.push_back(item);
        Check(nonEmpty == Words(line));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const std::string text = rindel::DecodeColourFileText(bytes);
        Check(text.find('\0') == std::string::npos);
        // Without a zero byte find gives npos, and substr then takes everything.
        const std::string_view beforeZero = bytes.substr(0, bytes.find('\0'));
        Check(text.empty() == beforeZero.empty());
        // The result is valid UTF-8, so decoding it again keeps it.
        Check(rindel::DecodeColourFileText(text) == text);

        const std::vector<std::string> lines = rindel::SplitLines(text);
        rindel::SpecifiedColorTable table;
        // Row 0 holds the headings, so n lines need n + 1 rows. With no lines the table keeps its
        // initial single data row, as checked further down.
        if (!lines.empty())
            table.SetRowCount(static_cast<int>(lines.size()) + 1);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            CheckLine(lines[i]);
            const std::vector<std::string> items = rindel::SplitItems(lines[i]);
            const int row = static_cast<int>(i) + 1;
            rindel::StoreItems(table, row, items);
            for (int col = 0; col < 3; ++col) {
                const std::string& cell = table.Cell(col, row);
                const auto k = static_cast<std::size_t>(col);
                // An item that is present but empty is stored as one blank, while a column the
                // line never reached stays empty.
                if (k < items.size())
                    Check(cell == (items[k].empty() ? std::string(" ") : items[k]));
                else
                    Check(cell.empty());
            }
        }
        Check(table.DataRowCount() == (lines.empty() ? 1 : static_cast<int>(lines.size())));
        Check(table.Cell(0, 0) == "R" && table.Cell(1, 0) == "G" && table.Cell(2, 0) == "B");

        // The same bytes read from a file load the same table.
        static const int fd = ::memfd_create("colours", MFD_CLOEXEC);
        // One memory file serves all inputs, so it is cut to nothing first; otherwise the tail of
        // a longer earlier input would remain.
        Check(fd >= 0 && ::ftruncate(fd, 0) == 0 &&
              ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
        rindel::SpecifiedColorTable loaded;
        rindel::ReadColourFile(loaded, "/proc/self/fd/" + std::to_string(fd));
        Check(loaded == table);
    } catch (const rindel::Error&) {
    }
    return 0;
}
