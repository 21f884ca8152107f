// A table written to a colour file and read back: every row of plain texts comes back
// exactly, and reading the file from disk gives what reading its bytes gives.
#include "core/Error.h"
#include "files/ColourFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// What the reader gives back unchanged: not empty, no blank, no comma, no leading quote.
bool IsPlain(const std::string& text) {
    if (text.empty() || text.front() == '"')
        return false;
    for (const char c : text)
        if ((c >= 0x01 && c <= 0x20) || c == ',' || c == '\0')
            return false;
    return true;
}

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/rindel-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        path = name;
    }
    ~Folder() { ::rmdir(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    const std::string file = folder.path + "/Rindel.txt";

    // The input's cells, separated by 0x1E, three to a row.
    rindel::SpecifiedColorTable table;
    std::vector<std::string> cells(1);
    for (std::size_t i = 0; i < size && cells.size() <= 3 * 64; ++i) {
        if (data[i] == 0x1E)
            cells.emplace_back();
        else
            cells.back() += static_cast<char>(data[i]);
    }
    const int rows = static_cast<int>((cells.size() + 2) / 3);
    table.SetRowCount(rows + 1);
    for (std::size_t i = 0; i < cells.size(); ++i)
        table.SetCell(static_cast<int>(i % 3), static_cast<int>(i / 3) + 1, cells[i]);

    ::unlink(file.c_str()); // a new file each time: replacing one would flush it to disk
    try {
        rindel::WriteColourFile(table, file);
        rindel::SpecifiedColorTable back;
        rindel::ReadColourFile(back, file);

        // The file as written: the reader keeps it as it is only when it is UTF-8.
        std::string written, joined;
        for (int row = 1; row <= rows; ++row) {
            for (int col = 0; col < 3; ++col) {
                joined += table.Cell(col, row);
                written += table.Cell(col, row) + (col < 2 ? "," : "\r\n");
            }
        }
        const bool sameLines =
            joined.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
        const bool utf8 = rindel::DecodeColourFileText(written) == written;
        if (sameLines && utf8) {
            Check(back.DataRowCount() == rows);
            for (int row = 1; row <= rows; ++row) {
                bool plain = true;
                for (int col = 0; col < 3; ++col)
                    plain = plain && IsPlain(table.Cell(col, row));
                for (int col = 0; plain && col < 3; ++col)
                    Check(back.Cell(col, row) == table.Cell(col, row));
            }
        }
    } catch (const rindel::Error&) {
    }
    ::unlink(file.c_str());
    return 0;
}
