/*
 * Loads a picture file by its extension, using one open file for the checks, the pixels and the
 * identity. Only a bmp yields pixels; an ico, emf or wmf has just its first bytes checked and
 * gives a default Bitmap. A failed check throws, so that Bitmap comes back only after passing.
 */
#include "core/Bitmap.h"

#include "core/BmpReader.h"
#include "core/ByteReader.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "core/Messages.h"
#include "core/ReadOnlyFile.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rindel {

namespace {

enum class PictureKind { Bitmap, Icon, Metafile };

// The first bytes of the file: all that the checks below look at.
std::vector<std::uint8_t> ReadHead(const ReadOnlyFile& file) {
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), 64)));
    // A short read shrinks the head, so later length tests count only bytes really read.
    head.resize(file.ReadAt(0, head));
    return head;
}

void CheckIcon(const ReadOnlyFile& file) {
    const std::vector<std::uint8_t> head = ReadHead(file);
    ByteReader in(head, &Msg::BadIcon);
    in.Expect(6, &Msg::StreamRead);
    in.Seek(2);
    // 0 passes as well as 1.
    if (in.U16() > 1) // idType
        throw Error(Msg::BadIcon());
}

void CheckMetafile(const ReadOnlyFile& file) {
    const std::vector<std::uint8_t> head = ReadHead(file);
    ByteReader in(head, &Msg::BadMetafile);
    // A file under 4 bytes gets key 0, which matches neither format below.
    const std::uint32_t key = in.Has(4) ? in.U32() : 0;
    // Enhanced: iType 1 and the " EMF" signature; nBytes is the size it claims.
    if (file.Size() > 100 && head.size() >= 52 && key == 1) {
        // The 52 bytes tested above cover the signature at 40 and the size at 48.
        in.Seek(40);
        const auto signature = in.Take(4);
        if (std::string_view(reinterpret_cast<const char*>(signature.data()), 4) == " EMF") {
            in.Seek(48);
            if (file.Size() < in.U32())
                throw Error(Msg::StreamRead());
            return;
        }
    }
    // Placeable: the key, then a checksum over the ten words before it.
    if (file.Size() >= 22 && head.size() >= 22 && key == 0x9AC6CDD7u) {
        // The key's two words count too: ten words are bytes 0 to 19, and the stored sum follows
        // at 20.
        in.Seek(0);
        std::uint32_t sum = 0;
        for (int word = 0; word < 10; ++word)
            sum ^= in.U16();
        if (sum == in.U16())
            return;
    }
    throw Error(Msg::BadMetafile());
}

} // namespace

Bitmap ReadPictureFile(const std::string& path, FileIdentity* identity) {
    // An unknown extension fails here, before the file is opened.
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

    const ReadOnlyFile file(path);
    Bitmap picture;
    switch (kind) {
    case PictureKind::Bitmap:
        picture = LoadBmpFile(file);
        break;
    case PictureKind::Icon:
        CheckIcon(file);
        break;
    case PictureKind::Metafile:
        CheckMetafile(file);
        break;
    }
    // Written last, so a failed load leaves the caller's identity untouched.
    if (identity)
        *identity = file.Identity();
    return picture;
}

} // namespace rindel
