#include "formats/Orientation.h"

#include <algorithm>
#include <cstring>

namespace rindel {

int OrientationOf(unsigned tagValue) {
    return tagValue >= 1 && tagValue <= 8 ? static_cast<int>(tagValue) : kUpright;
}

bool SwapsSides(int orientation) {
    return orientation >= 5;
}

OrientedPicture::OrientedPicture(std::int32_t storedWidth, std::int32_t storedHeight,
                                 int orientation, std::size_t maxImageBytes)
    : m_storedWidth(storedWidth), m_storedHeight(storedHeight),
      m_orientation(OrientationOf(static_cast<unsigned>(orientation))),
      m_picture(Bitmap::CreateBlack(SwapsSides(m_orientation) ? storedHeight : storedWidth,
                                    SwapsSides(m_orientation) ? storedWidth : storedHeight,
                                    RowOrder::TopDown, HeaderForm::Info, BmpSource{},
                                    maxImageBytes)) {}

void OrientedPicture::PutRow(std::int32_t y, std::int32_t x0, std::int32_t count,
                             const std::uint8_t* bgr, const std::uint8_t* alpha) {
    if (y < 0 || y >= m_storedHeight || x0 >= m_storedWidth || count <= 0)
        return;
    if (x0 < 0) {
        count += x0;
        bgr -= 3 * static_cast<std::ptrdiff_t>(x0);
        if (alpha)
            alpha -= x0;
        x0 = 0;
    }
    count = std::min(count, m_storedWidth - x0);
    if (count <= 0)
        return;
    if (!m_picture.HasAlpha())
        alpha = nullptr;

    // Where stored pixel (x0, y) lands, and which way the next stored pixel of the row
    // goes: along the shown row (1 to 4) or down or up the shown column (5 to 8).
    const std::int32_t lastX = m_storedWidth - 1;
    const std::int32_t lastY = m_storedHeight - 1;
    std::int32_t column = 0;
    std::int32_t row = 0;
    int across = 0;
    int down = 0;
    switch (m_orientation) {
    case 2: // mirrored left to right
        column = lastX - x0, row = y, across = -1;
        break;
    case 3: // turned half round
        column = lastX - x0, row = lastY - y, across = -1;
        break;
    case 4: // mirrored top to bottom
        column = x0, row = lastY - y, across = 1;
        break;
    case 5: // rows and columns swapped
        column = y, row = x0, down = 1;
        break;
    case 6: // to be turned a quarter clockwise
        column = lastY - y, row = x0, down = 1;
        break;
    case 7:
        column = lastY - y, row = lastX - x0, down = -1;
        break;
    case 8: // to be turned a quarter anticlockwise
        column = y, row = lastX - x0, down = -1;
        break;
    default:
        column = x0, row = y, across = 1;
        break;
    }

    // The picture is top-down and its rows follow each other, as do its alpha rows:
    // offsets from the first row step along a shown row or down or up a shown column.
    const auto stride = static_cast<std::ptrdiff_t>(m_picture.Stride());
    const auto width = static_cast<std::ptrdiff_t>(m_picture.Width());
    if (across == 1 && !alpha) {
        std::memcpy(m_picture.PixelRow(row) + 3 * static_cast<std::ptrdiff_t>(column), bgr,
                    3 * static_cast<std::size_t>(count));
        return;
    }
    std::uint8_t* colours = m_picture.PixelRow(0);
    std::uint8_t* alphas = alpha ? m_picture.AlphaRow(0) : nullptr;
    std::ptrdiff_t colourAt = row * stride + 3 * static_cast<std::ptrdiff_t>(column);
    std::ptrdiff_t alphaAt = row * width + column;
    const std::ptrdiff_t colourStep = 3 * across + stride * down;
    const std::ptrdiff_t alphaStep = across + width * down;
    for (std::int32_t i = 0; i < count; ++i, bgr += 3) {
        colours[colourAt] = bgr[0];
        colours[colourAt + 1] = bgr[1];
        colours[colourAt + 2] = bgr[2];
        if (alphas)
            alphas[alphaAt] = alpha[i];
        colourAt += colourStep;
        alphaAt += alphaStep;
    }
}

} // namespace rindel
