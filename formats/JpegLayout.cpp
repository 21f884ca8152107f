#include "formats/JpegLayout.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace rindel {

namespace {

constexpr std::uint8_t kStuffed = 0x00; // FF 00 in entropy-coded data is a data byte FF
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;

bool IsRestart(std::uint8_t marker) {
    return marker >= 0xD0 && marker <= 0xD7;
}

// SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share their range.
bool IsFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsArithmetic(std::uint8_t frameMarker) {
    return frameMarker >= 0xC9;
}

struct Component {
    std::uint8_t id = 0;
    std::uint64_t blocks = 0;
};

unsigned U16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]);
}

// SOFn's body: precision, height, width, the count of components, then each one's id,
// sampling factors (horizontal << 4 | vertical) and table. The blocks are libjpeg's
// width_in_blocks x height_in_blocks of each. Empty when the body does not hold them.
std::vector<Component> ReadFrame(std::span<const std::uint8_t> body) {
    if (body.size() < 6 || body.size() < 6 + 3 * std::size_t{body[5]})
        return {};
    const std::uint64_t height = U16(body, 1);
    const std::uint64_t width = U16(body, 3);
    const auto factors = body.subspan(6, 3 * std::size_t{body[5]});
    unsigned maxH = 1;
    unsigned maxV = 1;
    const auto horizontal = [&](std::size_t i) { return unsigned{factors[i + 1]} >> 4; };
    const auto vertical = [&](std::size_t i) { return unsigned{factors[i + 1]} & 15; };
    for (std::size_t i = 0; i < factors.size(); i += 3) {
        maxH = std::max(maxH, horizontal(i));
        maxV = std::max(maxV, vertical(i));
    }
    std::vector<Component> components;
    for (std::size_t i = 0; i < factors.size(); i += 3) {
        const unsigned h = horizontal(i);
        const unsigned v = vertical(i);
        const std::uint64_t across = (width * h + maxH * 8 - 1) / (maxH * 8);
        const std::uint64_t down = (height * v + maxV * 8 - 1) / (maxV * 8);
        components.push_back({factors[i], across * down});
    }
    return components;
}

// SOS's body: the count of components, each one's id and tables, then the spectral
// band and the bits. The blocks of the frame's components that it names.
std::uint64_t ScanBlocks(std::span<const std::uint8_t> body, std::span<const Component> frame) {
    if (body.empty() || body.size() < 1 + 2 * std::size_t{body[0]})
        return 0;
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < body[0]; ++i) {
        const std::uint8_t id = body[1 + 2 * i];
        const auto found = std::ranges::find(frame, id, &Component::id);
        if (found != frame.end())
            blocks += found->blocks;
    }
    return blocks;
}

// Where the entropy-coded data from at ends: at the FF before the first marker that is
// neither a stuffed zero nor a restart, FF fill bytes passed over.
std::size_t EndOfData(std::span<const std::uint8_t> file, std::size_t at) {
    while (at < file.size()) {
        const void* ff = std::memchr(file.data() + at, 0xFF, file.size() - at);
        if (!ff)
            break;
        std::size_t next =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - file.data());
        while (next + 1 < file.size() && file[next + 1] == 0xFF)
            ++next;
        if (next + 1 < file.size() && file[next + 1] != kStuffed && !IsRestart(file[next + 1]))
            return next;
        at = next + 2;
    }
    return file.size();
}

} // namespace

JpegLayout ReadJpegLayout(std::span<const std::uint8_t> file) {
    JpegLayout layout;
    std::vector<Component> components;
    std::size_t at = 0;
    while (at + 1 < file.size()) {
        // Bytes before a marker, and FF fill, are passed over as libjpeg does (warning).
        if (file[at] != 0xFF || file[at + 1] == 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = file[at + 1];
        at += 2;
        if (marker == kEoi)
            break;
        if (marker == kStuffed || marker == kSoi || marker == kTem || IsRestart(marker))
            continue; // no length follows
        if (at + 2 > file.size())
            break;
        // libjpeg takes a length below 2 as an empty segment.
        const std::size_t length = std::max(U16(file, at), 2u);
        const auto body = file.subspan(at + 2, std::min(length, file.size() - at) - 2);
        at += length;
        if (IsFrame(marker) && !layout.hasFrame) {
            layout.hasFrame = true;
            layout.arithmetic = IsArithmetic(marker);
            components = ReadFrame(body);
            for (const Component& component : components)
                layout.blocks += component.blocks;
        } else if (marker == kSos) {
            layout.scans = std::min(layout.scans, INT_MAX - 1) + 1;
            layout.scanBlocks += ScanBlocks(body, components);
            at = EndOfData(file, at);
        }
    }
    return layout;
}

} // namespace rindel
