// The PNG conformance corpus, read in place: every good file must match its reference
// within one per channel, alpha included, and every corrupt one must be refused; nothing
// crashes, also after bytes are changed or cut.
#include "formats/PngFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

// The build names the corpus directory; below it lie MANIFEST.tsv, the inputs in png and the
// references in ref.
const fs::path kSuite = RINDEL_PNGSUITE_DIR;
constexpr std::size_t kMaxImage = std::size_t{64} << 20;

struct SuiteFile {
    std::string name; // without ".png"
    bool good = false;
};

// A manifest that cannot be opened gives an empty list, not an error: both reads fail on the bad
// stream, and the parameterized suite then has no cases.
std::vector<SuiteFile> ReadManifest() {
    std::ifstream in(kSuite / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line); // the column names
    std::vector<SuiteFile> files;
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        SuiteFile file;
        std::string kind;
        // A line needs two tab-separated cells to count; further cells are ignored, and a kind
        // other than "good" makes the file a corrupt one.
        if (std::getline(cells, file.name, '\t') && std::getline(cells, kind, '\t'))
            files.push_back({file.name, kind == "good"});
    }
    return files;
}

struct Pam {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // rows top first
};

// P7 RGB_ALPHA with a maximum value of 255: all the references use.
bool ReadPam(const fs::path& path, Pam& pam) {
    std::ifstream in(path, std::ios::binary);
    std::string word;
    if (!(in >> word) || word != "P7")
        return false;
    int depth = 0;
    int maxValue = 0;
    // The header is read as words parted by white space, in whatever order the fields come.
    // TUPLTYPE's value is taken out of the stream and dropped, so that it is not mistaken for a
    // field name.
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH")
            in >> pam.width;
        else if (word == "HEIGHT")
            in >> pam.height;
        else if (word == "DEPTH")
            in >> depth;
        else if (word == "MAXVAL")
            in >> maxValue;
        else if (word == "TUPLTYPE")
            in >> word;
    }
    if (depth != 4 || maxValue != 255)
        return false;
    // Exactly one byte goes: skipping white space here could eat first pixels whose values happen
    // to be 10 or 32.
    in.get(); // the line end after ENDHDR
    pam.rgba.resize(static_cast<std::size_t>(pam.width) * static_cast<std::size_t>(pam.height) * 4);
    in.read(reinterpret_cast<char*>(pam.rgba.data()),
            static_cast<std::streamsize>(pam.rgba.size()));
    return static_cast<std::size_t>(in.gcount()) == pam.rgba.size();
}

// Empty when the picture shows the reference within one per channel.
std::string Difference(const Bitmap& picture, const Pam& pam) {
    // Sizes come first, since the loops below index the picture by the reference's width and
    // height.
    if (picture.Width() != pam.width || picture.Height() != pam.height) {
        return "size " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) +
               ", reference " + std::to_string(pam.width) + "x" + std::to_string(pam.height);
    }
    for (int y = 0; y < pam.height; ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (int x = 0; x < pam.width; ++x) {
            const std::uint8_t* want = &pam.rgba[(static_cast<std::size_t>(y) * pam.width + x) * 4];
            // The picture keeps blue first, the reference red first. A picture without alpha
            // counts as 255 throughout, so it agrees with an opaque reference.
            const int got[4] = {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], alpha ? alpha[x] : 255};
            for (int c = 0; c < 4; ++c) {
                if (std::abs(got[c] - want[c]) <= 1)
                    continue;
                std::ostringstream text;
                text << "pixel (" << x << ", " << y << ") is " << got[0] << "," << got[1] << ","
                     << got[2] << "," << got[3] << ", reference " << int(want[0]) << ","
                     << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
                return text.str();
            }
        }
    }
    return {};
}

// Alpha or a tRNS chunk: IHDR's colour type (byte 25) has bit 4 for alpha.
bool FileHasAlpha(const std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Byte 25 follows 8 of signature, 8 of chunk length and type, 8 of width and height, and 1 of
    // bit depth. Colour types 4 and 6 have the bit set.
    return (bytes.at(25) & 4) != 0 || text.find("tRNS") != std::string_view::npos;
}

bool IsPngRefusal(const std::string& message) {
    // The size in the message varies from file to file, so a sample is made with zeros and cut
    // before its full-width bracket, which leaves the fixed beginning to compare with.
    const std::string tooLarge = Msg::PictureTooLarge("PNG", 0, 0);
    return message.starts_with(Msg::BadPicture("PNG")) ||
           message.starts_with(tooLarge.substr(0, tooLarge.find("（")));
}

TEST(PngSuite, CorpusIsComplete) {
    if (!fs::exists(kSuite / "MANIFEST.tsv"))
        GTEST_SKIP() << "PNG conformance corpus not found at " << kSuite;
    const std::vector<SuiteFile> files = ReadManifest();
    const auto good = std::count_if(files.begin(), files.end(), [](auto& f) { return f.good; });
    // Without these counts a shortened manifest would merely leave fewer parameterized cases, and
    // nothing would fail.
    EXPECT_EQ(good, 161);
    EXPECT_EQ(files.size() - static_cast<std::size_t>(good), 14u);
}

class PngSuiteFile : public testing::TestWithParam<SuiteFile> {};

TEST_P(PngSuiteFile, GoodMatchesItsReferenceAndCorruptIsRefused) {
    const SuiteFile& file = GetParam();
    const std::vector<std::uint8_t> bytes =
        ReadBytes((kSuite / "png" / (file.name + ".png")).string());
    if (!file.good) {
        try {
            DecodePng(bytes, kMaxImage);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_TRUE(IsPngRefusal(e.what())) << e.what();
        }
        return;
    }
    DecodedPicture decoded;
    try {
        decoded = DecodePng(bytes, kMaxImage);
    } catch (const Error& e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(decoded.format, PictureFormat::Png);
    EXPECT_EQ(decoded.frames, 1);
    EXPECT_EQ(decoded.picture.Order(), RowOrder::TopDown);
    // Difference cannot tell a missing alpha plane from one full of 255, so the presence of alpha
    // is checked apart, against the file itself.
    EXPECT_EQ(decoded.picture.HasAlpha(), FileHasAlpha(bytes));
    Pam pam;
    ASSERT_TRUE(ReadPam(kSuite / "ref" / (file.name + ".pam"), pam));
    EXPECT_EQ(Difference(decoded.picture, pam), "");
}

std::string TestName(const testing::TestParamInfo<SuiteFile>& info) {
    return info.param.name;
}

// With no corpus the list below is empty, which gtest would otherwise report as a failed test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PngSuiteFile);
INSTANTIATE_TEST_SUITE_P(Corpus, PngSuiteFile, testing::ValuesIn(ReadManifest()), TestName);

// In the manner of lodepng's tests: every good file with bytes changed at many places
// (their chunks' CRCs made right) and cut at many places, gives a picture or a refusal, never a
// crash.
TEST(PngSuite, MutatedGoodFilesGiveAPictureOrARefusal) {
    if (!fs::exists(kSuite / "MANIFEST.tsv"))
        GTEST_SKIP() << "PNG conformance corpus not found at " << kSuite;
    constexpr std::size_t kHeader = 33; // signature and IHDR, changed byte by byte
    constexpr std::size_t kSpread = 24; // places after it
    std::size_t files = 0;
    for (const SuiteFile& file : ReadManifest()) {
        if (!file.good)
            continue;
        ++files;
        const std::vector<std::uint8_t> original =
            ReadBytes((kSuite / "png" / (file.name + ".png")).string());
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < kHeader; ++at)
            places.push_back(at);
        // Places spread evenly over the rest: a file of 273 bytes gives 33, 43, 53 and so on to
        // 263. As i stays below kSpread, the end of the file is not reached.
        for (std::size_t i = 0; i < kSpread; ++i)
            places.push_back(kHeader + (original.size() - kHeader) * i / kSpread);
        std::vector<std::uint8_t> bytes = original;
        const auto check = [&](std::span<const std::uint8_t> input, const std::string& what) {
            try {
                DecodePng(input, kMaxImage);
            } catch (const Error& e) {
                EXPECT_TRUE(IsPngRefusal(e.what())) << file.name << " " << what << ": " << e.what();
            }
        };
        for (const std::size_t at : places) {
            // XOR with 0xFF turns over all eight bits, so the byte is sure to differ. The CRC is
            // then put right because a decoder that checks it would stop there and leave the
            // changed field untried.
            bytes[at] = static_cast<std::uint8_t>(original[at] ^ 0xFF);
            test::FixPngCrc(bytes, at);
            check(bytes, "byte " + std::to_string(at) + " flipped");
            // Back to the original before the next place, so that changes, the new CRC among them,
            // do not pile up.
            bytes = original;
            // The first place is 0, so an empty input is tried too.
            check(std::span(original).first(at), "cut at " + std::to_string(at));
        }
    }
    EXPECT_EQ(files, 161u);
}

} // namespace
} // namespace rindel
