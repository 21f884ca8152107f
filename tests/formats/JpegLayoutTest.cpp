// The markers walked as libjpeg walks them, so that no scan it decodes goes uncounted:
// hand-made marker sequences, libjpeg's own progression and the many-scan fixture.
#include "formats/JpegLayout.h"

#include "formats/FormatFixtures.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <vector>

namespace rindel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Segment(std::uint8_t marker, const Bytes& body) {
    const std::size_t length = body.size() + 2;
    Bytes out{0xFF, marker, static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length & 0xFF)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Join(const std::vector<Bytes>& pieces) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// 64 x 64: one component of 64 blocks, or 2x2-sampled luma (64) and two 1x1 chromas (16).
const Bytes kGreyFrame = Segment(0xC2, {8, 0, 64, 0, 64, 1, 1, 0x11, 0});
const Bytes kColourFrame = Segment(0xC2, {8, 0, 64, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
// A scan of the components given, then its entropy-coded bytes.
Bytes Scan(const Bytes& ids, const Bytes& data = {0x12, 0x34}) {
    Bytes body{static_cast<std::uint8_t>(ids.size())};
    for (const std::uint8_t id : ids)
        body.insert(body.end(), {id, 0x00});
    body.insert(body.end(), {0, 63, 0});
    Bytes out = Segment(0xDA, body);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
const Bytes kEoi{0xFF, 0xD9};

struct Walk {
    const char* name;
    Bytes file;
    int scans;
    std::uint64_t blocks;
    std::uint64_t scanBlocks;
};

class JpegLayoutWalk : public testing::TestWithParam<Walk> {};

TEST_P(JpegLayoutWalk, CountsTheScansLibjpegDecodes) {
    const Walk& walk = GetParam();
    const JpegLayout layout = ReadJpegLayout(walk.file);
    EXPECT_TRUE(layout.hasFrame);
    EXPECT_EQ(layout.scans, walk.scans);
    EXPECT_EQ(layout.blocks, walk.blocks);
    EXPECT_EQ(layout.scanBlocks, walk.scanBlocks);
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegLayoutWalk,
    testing::Values(
        Walk{"OneScan", Join({kGreyFrame, Scan({1}), kEoi}), 1, 64, 64},
        // A thumbnail's markers inside an APP1 segment are its bytes, skipped by length.
        Walk{"ThumbnailInAnAppSegment",
             Join({Segment(0xE1, Join({kGreyFrame, Scan({1}), Scan({1}), kEoi})), kGreyFrame,
                   Scan({1}), kEoi}),
             1, 64, 64},
        // FF 00 is a data byte, FF D0 to D7 restarts and FF FF fill: the scan goes on.
        Walk{"StuffedBytesRestartsAndFillStayInTheScan",
             Join({kGreyFrame, Scan({1}, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0xFF, 0xFF, 0xD7}),
                   Scan({1}), kEoi}),
             2, 64, 128},
        Walk{"TablesAndFillBetweenScans",
             Join({kGreyFrame, Scan({1}), Segment(0xC4, {0x10}), Segment(0xFE, {'x'}),
                   Bytes{0xFF, 0xFF}, Scan({1}), kEoi}),
             2, 64, 128},
        // libjpeg takes a length below 2 as no body and reads on after it.
        Walk{"ShortLengthIsAnEmptySegment",
             Join({kGreyFrame, Bytes{0xFF, 0xE2, 0x00, 0x00}, Scan({1}), kEoi}), 1, 64, 64},
        Walk{"ScansNameTheirComponents",
             Join({kColourFrame, Scan({1, 2, 3}), Scan({2}), Scan({3, 2}), Scan({1}), kEoi}), 4, 96,
             96 + 16 + 32 + 64},
        // libjpeg stops at EOI, whatever follows; a file without one is read to its end.
        Walk{"NothingAfterTheEnd", Join({kGreyFrame, Scan({1}), kEoi, Scan({1})}), 1, 64, 64},
        Walk{"CutInAScan", Join({kGreyFrame, Scan({1}), Scan({1}, {0x12, 0xFF})}), 2, 64, 128}),
    [](const auto& info) { return info.param.name; });

// libjpeg's script for colour: ten scans, the DC ones over all three components, the
// AC ones over one each (64 blocks apiece at 4:4:4).
TEST(JpegLayout, LibjpegsProgressionIsTenScans) {
    const std::vector<std::uint8_t> pixels(64 * 64 * 3, 77);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(handle, pixels.data(), 64, 0, 64, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90,
                          TJFLAG_PROGRESSIVE),
              0);
    const JpegLayout layout = ReadJpegLayout(std::span(jpeg, size));
    tjFree(jpeg);
    tjDestroy(handle);
    EXPECT_FALSE(layout.arithmetic);
    EXPECT_EQ(layout.scans, 10);
    EXPECT_EQ(layout.blocks, 192u);
    EXPECT_EQ(layout.scanBlocks, 2 * 192u + 8 * 64u);
}

TEST(JpegLayout, ManyScanFixtureHasItsScans) {
    const JpegLayout layout = ReadJpegLayout(test::ManyScanJpeg(1000, 8, 300));
    EXPECT_EQ(layout.scans, 300);
    EXPECT_EQ(layout.blocks, 125u);
    EXPECT_EQ(layout.scanBlocks, 300u * 125u);
}

} // namespace
} // namespace rindel
