// The frames of an animated PNG counted from its chunks, in memory and from its file,
// as the decoder and the picture reader report them.
#include "formats/PngFrames.h"

#include "files/ReadOnlyFile.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rindel {
namespace {

using Kind = test::ApngChunk::Kind;
using test::ApngChunk;

constexpr ApngChunk A(std::uint32_t frames) {
    return {Kind::Actl, frames};
}
constexpr ApngChunk kF{Kind::Fctl};
constexpr ApngChunk kI{Kind::Idat};
constexpr ApngChunk kD{Kind::Fdat};
constexpr ApngChunk T(std::uint32_t length) {
    return {Kind::Text, length};
}

const std::vector<Rgb> kColours = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {9, 9, 9}};

struct FramesCase {
    const char* Name;
    std::vector<ApngChunk> Chunks;
    int Frames;
};

const FramesCase kCases[] = {
    {"a still picture", {kI}, 1},
    {"three frames, the default image the first", {A(3), kF, kI, kF, kD, kF, kD}, 3},
    {"acTL after the first fcTL", {kF, A(3), kI, kF, kD, kF, kD}, 3},
    {"a default image outside the animation", {A(2), kI, kF, kD, kF, kD}, 3},
    {"one frame besides a default image outside it", {A(1), kI, kF, kD}, 2},
    {"one frame, the default image", {A(1), kF, kI}, 1},
    {"acTL claiming 2^31 frames of three", {A(0x80000000u), kF, kI, kF, kD, kF, kD}, 3},
    {"acTL claiming 2^32 - 1 frames of one", {A(0xFFFFFFFFu), kF, kI}, 1},
    {"acTL claiming five frames of two", {A(5), kF, kI, kF, kD}, 2},
    {"fcTLs past the frames acTL declares", {A(2), kF, kI, kF, kD, kF, kD}, 2},
    {"acTL declaring no frame", {A(0), kF, kI, kF, kD}, 1},
    // The PNG rules put acTL before the image; after it, it makes no animation.
    {"acTL after IDAT", {kI, A(3), kF, kD, kF, kD}, 1},
    // Chunks across the blocks the file is read in.
    {"chunks longer than a block between",
     {A(3), T(20000), kF, kI, T(40000), kF, kD, T(16373), kF, kD},
     3},
};

TEST(PngFrames, CountsTheFramesAnAcTlDeclaresAndItsFcTlsHold) {
    test::TempDir dir;
    for (const FramesCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> file = test::MakeApng(37, 29, c.Chunks, kColours);
        EXPECT_EQ(PngFrameCount(file), c.Frames);
        const std::string path = dir.File("a.png");
        test::WriteBytes(path, file);
        EXPECT_EQ(PngFrameCount(ReadOnlyFile(path)), c.Frames);

        // Read whole or a row at a time, the picture is the default image.
        const DecodedPicture decoded = DecodePicture(file);
        EXPECT_EQ(decoded.frames, c.Frames);
        const PictureRead read = ReadPicture(path);
        EXPECT_EQ(read.Frames, c.Frames);
        EXPECT_EQ(test::PixelsOf(read.Picture), test::PixelsOf(decoded.picture));
        EXPECT_EQ(test::PixelsOf(read.Picture)[0], kColours[0]);
    }
}

// However the file is cut, both ways count the same, never more than it declares.
TEST(PngFrames, AFileCutAnywhereCountsWhatItStillHolds) {
    test::TempDir dir;
    const std::vector<std::uint8_t> file =
        test::MakeApng(3, 2, {{A(3), kF, kI, kF, kD, kF, kD}}, kColours);
    const std::string path = dir.File("cut.png");
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        const std::vector<std::uint8_t> part(file.begin(), file.begin() + cut);
        test::WriteBytes(path, part);
        const int frames = PngFrameCount(part);
        EXPECT_EQ(PngFrameCount(ReadOnlyFile(path)), frames) << cut;
        EXPECT_GE(frames, 1) << cut;
        EXPECT_LE(frames, 3) << cut;
    }
    EXPECT_EQ(PngFrameCount(file), 3);
}

} // namespace
} // namespace rindel
