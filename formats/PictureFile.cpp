#include "formats/PictureFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/ParallelFor.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/ByteReader.h"
#include "formats/FileNames.h"
#include "formats/FormatTable.h"
#include "formats/ParallelDeflate.h"
#include "formats/PngFile.h"
#include "formats/PngFrames.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace rindel {

namespace {

enum class PictureKind { Raster, Icon, Metafile };

// The first bytes of the file: all that the checks below look at.
std::vector<std::uint8_t> ReadHead(const ReadOnlyFile& file) {
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), 64)));
    head.resize(file.ReadAt(0, head));
    return head;
}

void CheckIcon(const ReadOnlyFile& file) {
    const std::vector<std::uint8_t> head = ReadHead(file);
    ByteReader in(head, &Msg::BadIcon);
    in.Expect(6, &Msg::StreamRead);
    in.Seek(2);
    if (in.U16() > 1) // idType
        throw Error(Msg::BadIcon());
}

void CheckMetafile(const ReadOnlyFile& file) {
    const std::vector<std::uint8_t> head = ReadHead(file);
    ByteReader in(head, &Msg::BadMetafile);
    const std::uint32_t key = in.Has(4) ? in.U32() : 0;
    // Enhanced: iType 1 and the " EMF" signature; nBytes is the size it claims.
    if (file.Size() > 100 && head.size() >= 52 && key == 1) {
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
        in.Seek(0);
        std::uint32_t sum = 0;
        for (int word = 0; word < 10; ++word)
            sum ^= in.U16();
        if (sum == in.U16())
            return;
    }
    throw Error(Msg::BadMetafile());
}

// The kinds the extension names; Unknown refuses the file before it is opened.
PictureKind KindOf(std::string_view path, bool everyFormat) {
    const std::string_view extension = Extension(path);
    if (SameIgnoringCase(extension, "ico"))
        return PictureKind::Icon;
    if (SameIgnoringCase(extension, "emf") || SameIgnoringCase(extension, "wmf"))
        return PictureKind::Metafile;
    const PictureFormat named = FormatForExtension(path);
    if (named == PictureFormat::Bmp || (everyFormat && named != PictureFormat::Unknown))
        return PictureKind::Raster;
    throw Error(Msg::UnknownPictureKind(extension));
}

// The picture DecodePng gives, read from the file a row at a time: a huge PNG is then
// never held twice, as its file and its picture.
Bitmap ReadPngRows(const ReadOnlyFile& file) {
    PngRowReader rows(file);
    Bitmap picture = Bitmap::CreateBlack(rows.Width(), rows.Height(), RowOrder::TopDown,
                                         HeaderForm::Info, BmpSource{});
    if (rows.HasAlpha())
        picture.AddAlpha(0); // every byte is written below; 0 costs no pages yet
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        rows.ReadRow(picture.StoredRow(y), rows.HasAlpha() ? picture.StoredAlphaRow(y) : nullptr);
    return picture;
}

PictureRead Read(const std::string& path, bool everyFormat) {
    const PictureKind kind = KindOf(path, everyFormat);
    const ReadOnlyFile file(path);
    PictureRead read;
    read.Identity = file.Identity();
    switch (kind) {
    case PictureKind::Raster: {
        // A zero-length .bmp is the empty picture it always was.
        std::array<std::uint8_t, 32> head{};
        const std::size_t got = file.ReadAt(0, head);
        const PictureFormat format =
            everyFormat ? ContentFormat(std::span(head).first(got), path) : PictureFormat::Bmp;
        if (format == PictureFormat::Bmp) {
            read.Picture = LoadBmpFile(file, kMaxPixelImageBytes, &read.MissingRows);
            break;
        }
        if (format == PictureFormat::Png && PngRowsInOrder(std::span(head).first(got))) {
            read.Picture = ReadPngRows(file);
            read.Format = PictureFormat::Png;
            read.Frames = PngFrameCount(file);
            break;
        }
        DecodedPicture decoded = DecodePicture(file.ReadAll());
        read.Picture = std::move(decoded.picture);
        read.Format = decoded.format;
        read.Frames = decoded.frames;
        break;
    }
    case PictureKind::Icon:
        CheckIcon(file);
        read.Format = PictureFormat::Unknown;
        break;
    case PictureKind::Metafile:
        CheckMetafile(file);
        read.Format = PictureFormat::Unknown;
        break;
    }
    return read;
}

} // namespace

PictureRead ReadPicture(const std::string& path) {
    return Read(path, true);
}

Bitmap ReadPictureFile(const std::string& path) {
    return Read(path, false).Picture;
}

namespace {

// Larger pictures go out as PNG a band of rows at a time, so that the file is never held
// in memory beside the picture; smaller ones keep EncodePng's own bytes.
constexpr std::size_t kPngBandsFrom = std::size_t{64} << 20;

bool WrittenInPngBands(const Bitmap& picture, PictureFormat format) {
    return format == PictureFormat::Png && picture.ImageBytes() > kPngBandsFrom;
}

// The pixels, colour type and palette EncodePng gives, from bands of about 2 MiB
// encoded on every core a group at a time and written in order.
void WritePngBands(const Bitmap& picture, FileReplacement& file) {
    const std::int32_t height = picture.Height();
    const auto bandRows = static_cast<std::int32_t>(
        std::max<std::size_t>(1, (std::size_t{2} << 20) / picture.Stride()));
    const std::size_t bands = static_cast<std::size_t>((height + bandRows - 1) / bandRows);
    const std::size_t group = CoreCount();
    const auto rowsOf = [&](std::size_t band) {
        const auto from = static_cast<std::int32_t>(band) * bandRows;
        return std::pair{from, std::min(bandRows, height - from)};
    };

    // The palette: the colours first met from the top, until a 257th.
    PngPaletteGatherer palette;
    bool tooMany = false;
    std::vector<std::vector<std::uint32_t>> colours(group);
    std::vector<char> bandTooMany(group);
    for (std::size_t start = 0; start < bands && !tooMany; start += group) {
        const std::size_t count = std::min(group, bands - start);
        ParallelFor(count, group, [&](std::size_t i) {
            const auto [from, rows] = rowsOf(start + i);
            bandTooMany[i] = !PngPaletteGatherer::Gather(picture, from, rows, colours[i]);
        });
        for (std::size_t i = 0; i < count && !tooMany; ++i)
            tooMany = bandTooMany[i] || !palette.Add(colours[i]);
    }

    PngBandWriter writer(file, picture.Width(), height, picture.HasAlpha(),
                         tooMany ? std::span<const std::uint32_t>() : palette.Colours());
    std::vector<std::vector<std::uint8_t>> filtered(group);
    std::vector<DeflatedBand> deflated(group);
    for (std::size_t start = 0; start < bands; start += group) {
        const std::size_t count = std::min(group, bands - start);
        ParallelFor(count, group, [&](std::size_t i) {
            const auto [from, rows] = rowsOf(start + i);
            writer.Encode(picture, from, rows, from, filtered[i], deflated[i]);
        });
        for (std::size_t i = 0; i < count; ++i)
            writer.Write(deflated[i]);
    }
    writer.Finish();
}

} // namespace

void WritePicture(const Bitmap& picture, const std::string& path, PictureFormat format,
                  const FileRole& role) {
    if (format == PictureFormat::Bmp) {
        SaveBmpFile(picture, path, role); // straight from the rows, as it always was
        return;
    }
    PreparePicture(picture, path, format, role).Commit();
}

FileReplacement PreparePicture(const Bitmap& picture, const std::string& path, PictureFormat format,
                               const FileRole& role) {
    // Encoded first, so that a picture the format cannot hold fails before the file is
    // opened, as WritePicture fails.
    if (format == PictureFormat::Bmp) {
        const EncodedBmp encoded(picture);
        FileReplacement replacement(path, role);
        for (const std::span<const std::byte> part : encoded.Parts())
            replacement.Write(part);
        replacement.Prepare();
        return replacement;
    }
    if (WrittenInPngBands(picture, format)) {
        FileReplacement replacement(path, role);
        WritePngBands(picture, replacement);
        replacement.Prepare();
        return replacement;
    }
    const std::vector<std::uint8_t> bytes = EncodePicture(picture, format);
    FileReplacement replacement(path, role);
    replacement.Write(std::as_bytes(std::span(bytes)));
    replacement.Prepare();
    return replacement;
}

std::optional<std::string> OverwriteRefusal(PictureFormat format, int frames) {
    if (const FormatDescriptor* row = Describe(format); row && !row->MayOverwrite)
        return Msg::CannotOverwrite(row->Name);
    if (frames > 1)
        return Msg::CannotOverwriteFrames(frames);
    return std::nullopt;
}

} // namespace rindel
