/*
 * Builds pictures and JPEG files for the format tests and provides checks on what decoders refuse.
 * The picture helpers attach an alpha plane or list its values, and the refusal helpers turn a
 * missing Error into a test failure. One JPEG comes from TurboJPEG; the many-scan one is put
 * together by hand, with EntropyBits packing the coded bits of each scan and PutSegment framing
 * the headers, so that the number of scans can be chosen freely.
 */
#include "formats/FormatFixtures.h"

#include "core/Error.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>

namespace rindel::test {

// Values from alphaAt should lie in 0 to 255, as the cast keeps only the low eight bits. An empty
// alphaAt leaves the picture without a plane, which is not the same as a plane full of 255.
Bitmap MakeAlphaPicture(int width, int height, const std::function<Rgb(int x, int y)>& colourAt,
                        const std::function<int(int x, int y)>& alphaAt) {
    Bitmap picture = MakePicture(width, height, colourAt);
    if (!alphaAt)
        return picture;
    picture.AddAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.AlphaRow(y)[x] = static_cast<std::uint8_t>(alphaAt(x, y));
    return picture;
}

std::vector<int> AlphasOf(const Bitmap& picture) {
    std::vector<int> alphas;
    for (int y = 0; y < picture.Height() && !picture.IsEmpty(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            alphas.push_back(picture.HasAlpha() ? picture.AlphaRow(y)[x] : 255);
    return alphas;
}

// Only Error is caught; another exception passes through to the test. The failure recorded here
// does not stop the caller, which goes on with an empty message.
std::string RefusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.Message();
    }
    ADD_FAILURE() << "no Error was raised";
    return {};
}

void ExpectTruncationsRefused(std::span<const std::uint8_t> file,
                              const std::function<void(std::span<const std::uint8_t>)>& decode,
                              const std::string& expectedStart,
                              const std::function<bool(std::size_t cut)>& allowed) {
    // Starts with the empty file and stops one byte short of the whole one; cuts excused by
    // allowed are not decoded at all.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        if (allowed && allowed(cut))
            continue;
        try {
            decode(file.first(cut));
            ADD_FAILURE() << "a file cut to " << cut << " of " << file.size() << " bytes was read";
        } catch (const Error& error) {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(std::string(error.Message()).rfind(expectedStart, 0), 0u)
                << "cut " << cut << ": " << error.Message();
        }
    }
}

// The orientation must be 1 to 8, since it indexes the table directly. For a 3x2 raster at
// orientation 6 the entry is {Right, Top}: stored (0, 0) is shown at x = 2 - 1 - 0 = 1, y = 0, the
// top right corner of a picture 2 wide and 3 high.
std::pair<int, int> ShownAt(int orientation, int storedWidth, int storedHeight, int x, int y) {
    enum Side { Top, Bottom, Left, Right };
    struct Sides {
        Side row0, column0;
    };
    constexpr Sides kSides[] = {{Top, Left}, {Top, Right}, {Bottom, Right}, {Bottom, Left},
                                {Left, Top}, {Right, Top}, {Right, Bottom}, {Left, Bottom}};
    const Sides sides = kSides[orientation - 1];
    // Orientations 1 to 4 keep rows horizontal and at most mirror them; the other four swap the
    // axes.
    if (sides.row0 == Top || sides.row0 == Bottom)
        return {sides.column0 == Left ? x : storedWidth - 1 - x,
                sides.row0 == Top ? y : storedHeight - 1 - y};
    // Rows run down the shown columns: the shown picture is storedHeight wide.
    return {sides.row0 == Left ? y : storedHeight - 1 - y,
            sides.column0 == Top ? x : storedWidth - 1 - x};
}

std::vector<std::uint8_t> FlatGreyJpeg(int width, int height, std::uint8_t grey, int quality) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, grey);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The null buffer makes TurboJPEG allocate the output itself, so it is copied out and released
    // with tjFree. A pitch of 0 means rows without padding.
    EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                          TJSAMP_444, quality, 0),
              0);
    std::vector<std::uint8_t> file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return file;
}

namespace {

// Entropy-coded bits, most significant first, a data byte FF followed by its stuffed 00.
class EntropyBits {
public:
    // Appends the low count bits of value: Put(5, 3) adds 1, 0, 1.
    void Put(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = static_cast<std::uint8_t>(m_byte << 1 | (value >> i & 1));
            if (++m_bits == 8)
                Flush();
        }
    }
    // The last byte padded with 1 bits, as the standard asks.
    std::vector<std::uint8_t> Take() {
        // With 3 bits pending this puts 31 in 5 bits, which fills the byte and flushes it,
        // stuffing included.
        if (m_bits > 0)
            Put((1u << (8 - m_bits)) - 1, 8 - m_bits);
        // The bytes are moved out, so a writer serves one scan.
        return std::move(m_out);
    }

private:
    void Flush() {
        m_out.push_back(m_byte);
        if (m_byte == 0xFF)
            m_out.push_back(0);
        m_byte = 0;
        m_bits = 0;
    }
    std::vector<std::uint8_t> m_out;
    std::uint8_t m_byte = 0;
    int m_bits = 0;
};

void PutSegment(std::vector<std::uint8_t>& file, std::uint8_t marker,
                const std::vector<std::uint8_t>& body) {
    // The length field counts its own two bytes and is stored high byte first; it has 16 bits, so
    // a body may have at most 65533 bytes.
    const std::size_t length = body.size() + 2;
    file.insert(file.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(length & 0xFF)});
    file.insert(file.end(), body.begin(), body.end());
}

} // namespace

// Width and height go into 16-bit fields. The DC scan is written whatever scans says, so a value
// below 1 still gives one scan.
std::vector<std::uint8_t> ManyScanJpeg(int width, int height, int scans) {
    std::vector<std::uint8_t> file{0xFF, 0xD8};
    std::vector<std::uint8_t> quantisers(65, 1);
    quantisers[0] = 0; // 8-bit table 0
    PutSegment(file, 0xDB, quantisers);
    PutSegment(file, 0xC2, // progressive, 8 bits, one component 1x1 on table 0
               {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11,
                0});
    // DC table 0: difference 0 is code 0. AC table 0: EOB14 (a run of 16384 to 32767
    // blocks, 14 bits follow) is code 0.
    std::vector<std::uint8_t> dc(17, 0);
    // Entry i of the 16 counts is the number of codes of length i, so this declares a single
    // one-bit code; its symbol follows the counts.
    dc[1] = 1;
    dc.push_back(0x00);
    PutSegment(file, 0xC4, dc);
    std::vector<std::uint8_t> ac(17, 0);
    ac[0] = 0x10;
    ac[1] = 1;
    ac.push_back(0xE0);
    PutSegment(file, 0xC4, ac);

    // Partial blocks count as whole ones: a width of 9 gives (9 + 7) / 8 = 2 blocks.
    const long long blocks = ((width + 7) / 8) * static_cast<long long>((height + 7) / 8);
    const auto putScan = [&](std::uint8_t first, std::uint8_t last, std::uint8_t bits,
                             std::vector<std::uint8_t> data) {
        PutSegment(file, 0xDA, {1, 1, 0x00, first, last, bits});
        file.insert(file.end(), data.begin(), data.end());
    };
    EntropyBits dcBits;
    for (long long b = 0; b < blocks; ++b)
        dcBits.Put(0, 1);
    putScan(0, 0, 0, dcBits.Take());
    int made = 1;
    // Each coefficient is sent from bit 13 down to bit 0 before the next one starts, as a
    // refinement must follow the scan of the bit above it.
    for (int k = 1; k < 64 && made < scans; ++k)
        for (int bit = 13; bit >= 0 && made < scans; --bit, ++made) {
            EntropyBits acBits;
            // For 40000 blocks the first run is 32767, written as 16383 in 14 bits. The 7233 left
            // are fewer than this code can express, so the run is raised to 16384, written as 0.
            // Refinement scans can use the same runs because no coefficient is nonzero and so none
            // needs a correction bit.
            for (long long left = blocks; left > 0; left -= 32767) {
                // A run past the last block ends with the scan.
                const long long run = std::max(16384LL, std::min(left, 32767LL));
                acBits.Put(0, 1);
                acBits.Put(static_cast<unsigned>(run - 16384), 14);
            }
            // The high half names the bit sent before, 0 for a first scan: bit 13 gives 0x0D, bit
            // 12 then gives 0xDC.
            const int previous = bit == 13 ? 0 : bit + 1;
            putScan(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k),
                    static_cast<std::uint8_t>(previous << 4 | bit), acBits.Take());
        }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

} // namespace rindel::test
