#include "core/Bitmap.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace rindel {

namespace {

enum class PictureKind { Bitmap, Icon, Metafile };

std::string_view Extension(std::string_view path) {
    // "/" as well as the Windows separators, so a "." in a folder name never counts.
    const auto last = path.find_last_of("./\\:");
    if (last == std::string_view::npos || path[last] != '.')
        return {};
    return path.substr(last + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(Msg::FileOpen(path, Msg::SystemText(errno)));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        throw Error(Msg::StreamRead());
    return bytes;
}

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

void CheckIcon(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 6)
        throw Error(Msg::StreamRead());
    if (Le(bytes, 2, 2) > 1) // idType
        throw Error(Msg::BadIcon());
}

void CheckMetafile(const std::vector<std::uint8_t>& bytes) {
    // Enhanced: iType 1 and the " EMF" signature; nBytes is the size it claims.
    if (bytes.size() > 100 && Le(bytes, 0, 4) == 1 &&
        std::string_view(reinterpret_cast<const char*>(&bytes[40]), 4) == " EMF") {
        if (bytes.size() < Le(bytes, 48, 4))
            throw Error(Msg::StreamRead());
        return;
    }
    // Placeable: the key, then a checksum over the ten words before it.
    if (bytes.size() >= 22 && Le(bytes, 0, 4) == 0x9AC6CDD7u) {
        std::uint32_t sum = 0;
        for (std::size_t at = 0; at < 20; at += 2)
            sum ^= Le(bytes, at, 2);
        if (sum == Le(bytes, 20, 2))
            return;
    }
    throw Error(Msg::BadMetafile());
}

} // namespace

Bitmap ReadPictureFile(const std::string& path) {
    const std::string_view extension = Extension(path);
    PictureKind kind;
    if (SameIgnoringCase(extension, "bmp"))
        kind = PictureKind::Bitmap;
    else if (SameIgnoringCase(extension, "ico"))
        kind = PictureKind::Icon;
    else if (SameIgnoringCase(extension, "emf") || SameIgnoringCase(extension, "wmf"))
        kind = PictureKind::Metafile;
    else
        throw Error(Msg::UnknownPictureKind(extension));

    Bitmap picture;
    switch (kind) {
    case PictureKind::Bitmap:
        picture.ReadBmpFile(path);
        break;
    case PictureKind::Icon:
        CheckIcon(ReadWholeFile(path));
        break;
    case PictureKind::Metafile:
        CheckMetafile(ReadWholeFile(path));
        break;
    }
    return picture;
}

} // namespace rindel
