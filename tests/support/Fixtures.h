#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <array>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace rindel::test {

using TableRow = std::array<std::string, 3>;

// A table whose data rows are the given cells; the header is the usual one.
SpecifiedColorTable MakeTable(const std::vector<TableRow>& dataRows);
std::vector<TableRow> DataRows(const SpecifiedColorTable& table);

// A bottom-up picture whose pixel (x, y), y from the top, has the colour given.
Bitmap MakePicture(int width, int height, const std::function<Rgb(int x, int y)>& colourAt);

// Pixels row by row from the top of the picture.
std::vector<Rgb> PixelsOf(const Bitmap& picture);

// While it lives, files this process (and what it starts) writes stop at the given
// size and the write fails, as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_saved {};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace rindel::test
