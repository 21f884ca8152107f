/*
 * Filters PNG rows for writing and undoes the filters on reading. The writing side fills reused
 * buffers with four filtered forms of a row, scores them and the plain row, and appends the
 * cheapest behind its filter number; the reading side restores one row in place from that number.
 * Both work on bytes modulo 256 with the same Paeth predictor. Rows must be restored from the top
 * down, since the row above has to be unfiltered already.
 */
#include "formats/PngRowFilter.h"

#include <algorithm>
#include <cstdlib>

namespace rindel {

namespace {

// Picks the neighbour nearest to a + b - c: with a = 10, b = 20, c = 12 the guess is 18, the
// distances are 8, 2 and 6, and b wins. Ties go to a, then b, an order the PNG format fixes.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Bytes read as signed, summed by size: the cost by which libpng and Pillow choose a
// row's filter.
std::uint64_t Cost(const std::uint8_t* bytes, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<std::uint64_t>(
            std::abs(static_cast<int>(static_cast<std::int8_t>(bytes[i]))));
    return sum;
}

} // namespace

bool UnfilterPngRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                    std::size_t bpp) {
    // The first bpp bytes have no left neighbour, which counts as 0; the cap keeps them inside a
    // row shorter than one pixel.
    const std::size_t lead = std::min(bpp, n);
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        return true;
    case 2:
        if (prev)
            for (std::size_t i = 0; i < n; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
        return true;
    case 3:
        if (!prev) {
            for (std::size_t i = bpp; i < n; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp] / 2);
            return true;
        }
        for (std::size_t i = 0; i < lead; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + prev[i] / 2);
        // The sum is taken as int, so 200 + 100 halves to 150 instead of wrapping first.
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] + prev[i]) / 2);
        return true;
    case 4:
        // Above the first row Paeth picks the left byte: Sub.
        if (!prev)
            return UnfilterPngRow(1, row, prev, n, bpp);
        // With left and upper left both 0, Paeth gives the byte above.
        for (std::size_t i = 0; i < lead; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
        for (std::size_t i = bpp; i < n; ++i)
            row[i] =
                static_cast<std::uint8_t>(row[i] + Paeth(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default:
        return false;
    }
}

PngRowFilter::PngRowFilter(std::size_t rowBytes, std::size_t bpp) : m_bpp(bpp) {
    for (auto& row : m_rows)
        row.resize(rowBytes);
}

void PngRowFilter::Append(const std::uint8_t* row, const std::uint8_t* prev,
                          std::vector<std::uint8_t>& out) {
    const std::size_t n = m_rows[0].size(), bpp = m_bpp;
    std::uint8_t *sub = m_rows[1].data(), *up = m_rows[2].data(), *avg = m_rows[3].data(),
                 *paeth = m_rows[4].data();
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        sub[i] = static_cast<std::uint8_t>(row[i] - a);
        up[i] = static_cast<std::uint8_t>(row[i] - b);
        avg[i] = static_cast<std::uint8_t>(row[i] - (a + b) / 2);
        paeth[i] = static_cast<std::uint8_t>(row[i] - Paeth(a, b, c));
    }
    // A later filter must be strictly cheaper, so a tie keeps the lower number.
    int best = 0;
    std::uint64_t bestCost = Cost(row, n);
    for (int f = 1; f < 5; ++f) {
        const std::uint64_t cost = Cost(m_rows[f].data(), n);
        if (cost < bestCost) {
            bestCost = cost;
            best = f;
        }
    }
    out.push_back(static_cast<std::uint8_t>(best));
    const std::uint8_t* chosen = best == 0 ? row : m_rows[best].data();
    out.insert(out.end(), chosen, chosen + n);
}

} // namespace rindel
