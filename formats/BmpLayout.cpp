#include "formats/BmpLayout.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/ByteReader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

namespace rindel {

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kLargestHeader = 124;

// biCompression values.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;      // OS/2 2.x: Huffman 1D
constexpr std::uint32_t kJpeg = 4;           // OS/2 2.x: RLE24
constexpr std::uint32_t kAlphaBitFields = 6; // masks for red, green, blue and alpha

BmpHeaderKind KindForSize(std::uint32_t size) {
    switch (size) {
    case 12:
        return BmpHeaderKind::Core;
    case 40:
        return BmpHeaderKind::Info;
    case 52:
        return BmpHeaderKind::V2;
    case 56:
        return BmpHeaderKind::V3;
    case 108:
        return BmpHeaderKind::V4;
    case 124:
        return BmpHeaderKind::V5;
    default:
        if (size >= 16 && size <= 64)
            return BmpHeaderKind::Os2;
        throw Error(Msg::BadBitmap());
    }
}

bool MasksInHeader(BmpHeaderKind kind) {
    return kind == BmpHeaderKind::V2 || kind == BmpHeaderKind::V3 || kind == BmpHeaderKind::V4 ||
           kind == BmpHeaderKind::V5;
}

BmpHeader ReadHeaders(ByteReader& in) {
    in.Expect(kFileHeaderBytes, &Msg::StreamRead);
    BmpHeader header;
    if (in.U8() != 'B' || in.U8() != 'M')
        throw Error(Msg::BadBitmap());
    in.Skip(8); // bfSize, bfReserved1, bfReserved2: not trusted
    header.OffBits = in.U32();

    in.Expect(4, &Msg::BadBitmap);
    header.Size = in.U32();
    header.Kind = KindForSize(header.Size);
    in.Expect(header.Size - 4, &Msg::BadBitmap);
    const auto body = in.Take(header.Size - 4);

    if (header.Kind == BmpHeaderKind::Core) {
        ByteReader core(body, &Msg::BadBitmap);
        header.Width = core.U16();
        header.Height = core.U16();
        header.Planes = core.U16();
        header.BitCount = core.U16();
        return header;
    }
    // A short OS/2 2.x header leaves out the fields at its end; they read as zero.
    std::array<std::uint8_t, kLargestHeader - 4> padded{};
    std::copy(body.begin(), body.end(), padded.begin());
    ByteReader info(padded, &Msg::BadBitmap);
    header.Width = info.I32();
    header.Height = info.I32();
    header.Planes = info.U16();
    header.BitCount = info.U16();
    header.Compression = info.U32();
    header.SizeImage = info.U32();
    header.XPelsPerMeter = info.I32();
    header.YPelsPerMeter = info.I32();
    header.ClrUsed = info.U32();
    info.Skip(4); // biClrImportant
    if (MasksInHeader(header.Kind))
        header.Masks = {info.U32(), info.U32(), info.U32()};
    if (header.Kind == BmpHeaderKind::V3 || header.Kind == BmpHeaderKind::V4 ||
        header.Kind == BmpHeaderKind::V5)
        header.AlphaMask = info.U32();
    return header;
}

BmpCoding CodingFor(const BmpHeader& header) {
    const std::uint16_t bits = header.BitCount;
    const bool os2 = header.Kind == BmpHeaderKind::Os2;
    const bool bitFieldDepth = bits == 16 || bits == 32;
    switch (header.Compression) {
    case kRgb:
        if (bits == 1 || bits == 2 || bits == 4 || bits == 8)
            return BmpCoding::Indexed;
        if (bitFieldDepth)
            return BmpCoding::BitFields;
        if (bits == 24)
            return BmpCoding::Rgb24;
        break;
    case kRle8:
        if (bits == 8)
            return BmpCoding::Rle8;
        break;
    case kRle4:
        if (bits == 4)
            return BmpCoding::Rle4;
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (!os2 && bitFieldDepth)
            return BmpCoding::BitFields;
        break;
    case kJpeg:
        if (os2 && bits == 24)
            return BmpCoding::Rle24;
        break;
    default: // BI_PNG and anything unknown
        break;
    }
    throw Error(Msg::BadBitmap());
}

// A channel is one run of set bits, or none at all (the channel reads as 0).
bool IsContiguous(std::uint32_t mask) {
    if (mask == 0)
        return true;
    const std::uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

void ReadMasks(ByteReader& in, BmpHeader& header) {
    if (header.Compression == kRgb) {
        header.AlphaMask = 0; // the unused bits of BI_RGB are no alpha
        if (header.BitCount == 16)
            header.Masks = {0x7C00, 0x03E0, 0x001F};
        else
            header.Masks = {0xFF0000, 0xFF00, 0xFF};
        return;
    }
    if (header.Kind == BmpHeaderKind::Info) {
        const std::size_t count = header.Compression == kAlphaBitFields ? 4 : 3;
        in.Expect(4 * count, &Msg::StreamRead);
        header.Masks = {in.U32(), in.U32(), in.U32()};
        if (count == 4)
            header.AlphaMask = in.U32();
    }
    for (const std::uint32_t mask : header.Masks) {
        if (!IsContiguous(mask))
            throw Error(Msg::BadBitmap());
    }
    // Alpha was once dropped whatever its mask; an unusable one still is.
    if (!IsContiguous(header.AlphaMask) || header.BitCount < 16)
        header.AlphaMask = 0;
}

void CheckPictureSize(const BmpHeader& header, std::size_t maxImageBytes) {
    if (header.Width <= 0 || header.Height == 0 || header.Height == INT_MIN)
        throw Error(Msg::BadBitmap());
    const auto rows = static_cast<std::size_t>(header.Height < 0 ? -header.Height : header.Height);
    if (Bitmap::StrideFor(header.Width) > maxImageBytes / rows)
        throw Error(Msg::BadBitmap());
}

bool IsIndexed(BmpCoding coding) {
    return coding == BmpCoding::Indexed || coding == BmpCoding::Rle4 || coding == BmpCoding::Rle8;
}

bool IsUncompressed(BmpCoding coding) {
    return coding == BmpCoding::Indexed || coding == BmpCoding::BitFields ||
           coding == BmpCoding::Rgb24;
}

// Reads the colour table and places the pixel array. When bfOffBits points past the
// headers and into the file at the end of the table or past it, or at the end of an
// entry inside it (a table written short), the pixels start there and the table holds
// what fits before them. Otherwise the table is the one the header promises:
// - an offset inside its first entry or at its start counts no table, as writers that
//   forget it set it, and the pixels follow the table;
// - one that splits a later entry lets the pixels start inside the table, and they
//   start there, as careful decoders read them;
// - one outside the file or inside the headers is no offset: the pixels follow the table.
void ReadColourTable(ByteReader& in, std::uint64_t fileSize, BmpLayout& layout) {
    const BmpHeader& header = layout.Header;
    const std::size_t entryBytes = header.Kind == BmpHeaderKind::Core ? 3 : 4;
    std::size_t entries = header.ClrUsed;
    if (entries == 0 && IsIndexed(layout.Coding))
        entries = std::size_t{1} << header.BitCount;
    const std::size_t promised = entries * entryBytes;

    const std::size_t tableStart = in.Position();
    const bool offsetInFile = header.OffBits >= tableStart && header.OffBits < fileSize;
    const std::uint64_t room = offsetInFile ? header.OffBits - tableStart : 0;
    if (offsetInFile && (room >= promised || (room >= entryBytes && room % entryBytes == 0))) {
        entries = std::min<std::size_t>(entries, room / entryBytes);
        layout.PixelOffset = header.OffBits;
    } else {
        in.Expect(promised, &Msg::StreamRead);
        layout.PixelOffset =
            offsetInFile && room >= entryBytes ? header.OffBits : tableStart + promised;
    }
    layout.PaletteEntries = entries;
    for (std::size_t i = 0; i < entries; ++i) {
        const auto entry = in.Take(entryBytes);
        layout.Palette[i] = {entry[0], entry[1], entry[2]};
    }
}

} // namespace

BmpLayout ParseBmpLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                         std::size_t maxImageBytes) {
    ByteReader in(head, &Msg::BadBitmap);
    BmpLayout layout;
    BmpHeader& header = layout.Header;
    header = ReadHeaders(in);
    if (header.Planes != 1)
        throw Error(Msg::BadBitmap());
    layout.Coding = CodingFor(header);
    CheckPictureSize(header, maxImageBytes);
    if (header.ClrUsed > 256)
        throw Error(Msg::BadBitmap());

    if (layout.Coding == BmpCoding::BitFields)
        ReadMasks(in, header);
    ReadColourTable(in, fileSize, layout);

    layout.Width = header.Width;
    layout.Height = header.Height < 0 ? -header.Height : header.Height;
    layout.Order = header.Height < 0 ? RowOrder::TopDown : RowOrder::BottomUp;
    layout.Form = header.Kind == BmpHeaderKind::Core ? HeaderForm::Core : HeaderForm::Info;
    layout.Source = {header.Size, header.BitCount, header.Compression, header.XPelsPerMeter,
                     header.YPelsPerMeter};

    layout.FileStride = (static_cast<std::uint64_t>(header.Width) * header.BitCount + 31) / 32 * 4;
    std::uint64_t bytes = layout.PixelOffset < fileSize ? fileSize - layout.PixelOffset : 0;
    if (header.SizeImage != 0)
        bytes = std::min<std::uint64_t>(bytes, header.SizeImage);
    if (IsUncompressed(layout.Coding))
        bytes = std::min<std::uint64_t>(bytes, layout.FileStride *
                                                   static_cast<std::uint64_t>(layout.Height));
    layout.PixelBytes = bytes;
    return layout;
}

BmpLayout ReadBmpLayout(const ReadOnlyFile& file, std::size_t maxImageBytes) {
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kBmpHeadBytes)));
    head.resize(file.ReadAt(0, head));
    return ParseBmpLayout(head, file.Size(), maxImageBytes);
}

std::uint64_t BmpImageBytes(const BmpLayout& layout) {
    const auto rows = static_cast<std::uint64_t>(layout.Height);
    const std::uint64_t alpha =
        layout.Header.AlphaMask != 0 ? static_cast<std::uint64_t>(layout.Width) * rows : 0;
    return std::uint64_t{Bitmap::StrideFor(layout.Width)} * rows + alpha;
}

std::uint64_t LoadBmpFileBytes(const BmpLayout& layout) {
    return BmpImageBytes(layout) + (layout.Coding == BmpCoding::Rgb24 ? 0 : layout.PixelBytes);
}

std::uint64_t BmpPixelExtent(const BmpLayout& layout) {
    std::uint64_t bytes = layout.PixelBytes;
    if (!IsUncompressed(layout.Coding)) {
        const auto pixels =
            static_cast<std::uint64_t>(layout.Width) * static_cast<std::uint64_t>(layout.Height);
        const std::uint64_t perRun = layout.Coding == BmpCoding::Rle24 ? 4 : 2;
        bytes =
            std::min(bytes, pixels * perRun + 2 * static_cast<std::uint64_t>(layout.Height) + 2);
    }
    return layout.PixelOffset + bytes;
}

} // namespace rindel
