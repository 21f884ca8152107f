/*
 * Converts tables and pictures to and from plain lists that tests can write and compare, and
 * limits file sizes for the whole process while a guard object lives. The table functions both
 * leave out row 0, and the picture functions share one pixel layout, so each pair mirrors the
 * other.
 */
#include "support/Fixtures.h"

#include <csignal>
#include <stdexcept>

namespace rindel::test {

SpecifiedColorTable MakeTable(const std::vector<TableRow>& dataRows) {
    SpecifiedColorTable table;
    // One more row than the data, for the header in row 0; dataRows[0] goes to row 1.
    table.SetRowCount(static_cast<int>(dataRows.size()) + 1);
    for (std::size_t i = 0; i < dataRows.size(); ++i)
        for (int col = 0; col < 3; ++col)
            table.SetCell(col, static_cast<int>(i) + 1, dataRows[i][static_cast<std::size_t>(col)]);
    return table;
}

std::vector<TableRow> DataRows(const SpecifiedColorTable& table) {
    std::vector<TableRow> rows;
    for (int row = 1; row < table.RowCount(); ++row)
        rows.push_back({table.Cell(0, row), table.Cell(1, row), table.Cell(2, row)});
    return rows;
}

Bitmap MakePicture(int width, int height, const std::function<Rgb(int x, int y)>& colourAt) {
    Bitmap picture =
        Bitmap::CreateBlack(width, height, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            // Pixels are stored blue, green, red, and the casts keep the low 8 bits.
            row[3 * x] = static_cast<std::uint8_t>(c.Blue);
            row[3 * x + 1] = static_cast<std::uint8_t>(c.Green);
            row[3 * x + 2] = static_cast<std::uint8_t>(c.Red);
        }
    }
    return picture;
}

std::vector<Rgb> PixelsOf(const Bitmap& picture) {
    std::vector<Rgb> pixels;
    for (int y = 0; y < picture.Height() && !picture.IsEmpty(); ++y) {
        const std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < picture.Width(); ++x)
            pixels.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return pixels;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
        throw std::runtime_error("getrlimit failed");
    // Ignored before the limit drops, so that no write can meet the new limit while the signal
    // would still end the process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_saved;
    // Only the soft limit changes; the hard one stays, which lets the destructor raise the soft
    // limit again.
    small.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
        throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace rindel::test
