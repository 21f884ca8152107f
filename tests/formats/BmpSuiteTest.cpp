// The BMP conformance corpus, read in place: good files must match their
// reference renderings, questionable ones match or are refused, broken ones are
// refused or decoded, and nothing crashes, also after bytes are flipped or cut.
#include "formats/BmpReader.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

const fs::path kSuite = RINDEL_BMPSUITE_DIR;

struct SuiteFile {
    std::string path;                    // relative to the corpus, e.g. "g/pal8.bmp"
    std::vector<std::string> references; // PPM renderings, any of which is a correct decode
    std::uint32_t alphaMask = 0;         // bit fields with alpha: the references composite it
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

std::vector<SuiteFile> ReadManifest() {
    std::ifstream in(kSuite / "MANIFEST.tsv");
    std::string line;
    if (!std::getline(in, line))
        return {};
    const std::vector<std::string> columns = Split(line, '\t');
    std::size_t pathColumn = 0;
    std::size_t referenceColumn = 0;
    std::size_t maskColumn = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == "path")
            pathColumn = i;
        if (columns[i] == "reference_images")
            referenceColumn = i;
        if (columns[i] == "masks_RGBA")
            maskColumn = i;
    }
    std::vector<SuiteFile> files;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = Split(line, '\t');
        if (cells.size() <= std::max({pathColumn, referenceColumn, maskColumn}))
            continue;
        SuiteFile file{cells[pathColumn], {}};
        const std::vector<std::string> masks = Split(cells[maskColumn], ' ');
        if (masks.size() == 4)
            file.alphaMask = static_cast<std::uint32_t>(std::stoul(masks[3], nullptr, 16));
        for (std::string reference : Split(cells[referenceColumn], ',')) {
            if (reference.size() > 4 && reference.ends_with(".png"))
                file.references.push_back(reference.substr(0, reference.size() - 4) + ".ppm");
        }
        files.push_back(std::move(file));
    }
    return files;
}

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows top first, red green blue
};

// P6 with a maximum value of 255: all the references use.
bool ReadPpm(const fs::path& path, Ppm& ppm) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic) || magic != "P6")
        return false;
    const auto number = [&in](int& value) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        return static_cast<bool>(in >> value);
    };
    if (!number(ppm.width) || !number(ppm.height) || !number(maxValue) || maxValue != 255)
        return false;
    in.get(); // the single blank before the samples
    ppm.rgb.resize(static_cast<std::size_t>(ppm.width) * static_cast<std::size_t>(ppm.height) * 3);
    in.read(reinterpret_cast<char*>(ppm.rgb.data()), static_cast<std::streamsize>(ppm.rgb.size()));
    return static_cast<std::size_t>(in.gcount()) == ppm.rgb.size();
}

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// How a decode is held against a reference.
struct Comparison {
    int tolerance = 0; // per channel
    // Files with alpha: only pixels whose alpha bits are all set are compared,
    // because the references show the others over a background.
    const std::vector<std::uint8_t>* file = nullptr;
    std::uint32_t alphaMask = 0;

    bool Compared(int x, int y) const {
        if (alphaMask == 0)
            return true;
        const auto& bytes = *file;
        const std::int32_t height = static_cast<std::int32_t>(Le(bytes, 22, 4));
        const int bits = static_cast<int>(Le(bytes, 28, 2));
        const std::size_t stride =
            (static_cast<std::size_t>(Le(bytes, 18, 4)) * bits + 31) / 32 * 4;
        const std::size_t row = height > 0 ? static_cast<std::size_t>(height - 1 - y) : y;
        const std::uint32_t value =
            Le(bytes, Le(bytes, 10, 4) + row * stride + static_cast<std::size_t>(x) * bits / 8,
               bits / 8);
        return (value & alphaMask) == alphaMask;
    }
};

// Empty when the picture shows the reference; otherwise what differs first.
std::string Difference(const Bitmap& picture, const Ppm& ppm, const Comparison& how) {
    if (picture.Width() != ppm.width || picture.Height() != ppm.height) {
        return "size " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) +
               ", reference " + std::to_string(ppm.width) + "x" + std::to_string(ppm.height);
    }
    const auto near = [&how](int a, int b) { return std::abs(a - b) <= how.tolerance; };
    for (int y = 0; y < ppm.height; ++y) {
        const std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < ppm.width; ++x) {
            const std::uint8_t* want = &ppm.rgb[(static_cast<std::size_t>(y) * ppm.width + x) * 3];
            const std::uint8_t* got = row + 3 * x;
            if (near(got[2], want[0]) && near(got[1], want[1]) && near(got[0], want[2]))
                continue;
            if (!how.Compared(x, y))
                continue;
            std::ostringstream text;
            text << "pixel (" << x << ", " << y << ") is " << int(got[2]) << "," << int(got[1])
                 << "," << int(got[0]) << ", reference " << int(want[0]) << "," << int(want[1])
                 << "," << int(want[2]);
            return text.str();
        }
    }
    return {};
}

// Empty when the picture matches one of the file's references.
std::string MatchReferences(const Bitmap& picture, const SuiteFile& file, const Comparison& how) {
    std::string report;
    for (const std::string& reference : file.references) {
        Ppm ppm;
        if (!ReadPpm(kSuite / reference, ppm)) {
            report += reference + ": unreadable; ";
            continue;
        }
        const std::string difference = Difference(picture, ppm, how);
        if (difference.empty())
            return {};
        report += reference + ": " + difference + "; ";
    }
    return report.empty() ? "no reference rendering" : report;
}

bool IsReaderMessage(const std::string& message) {
    return message == Msg::BadBitmap() || message == Msg::StreamRead();
}

// The outcome of one decode, so the in-memory and file paths can be compared.
struct Outcome {
    bool decoded = false;
    std::string error;
    Bitmap picture;
};

Outcome Decode(std::span<const std::uint8_t> bytes,
               std::size_t maxImageBytes = kMaxPixelImageBytes) {
    Outcome outcome;
    try {
        outcome.picture = DecodeBmp(bytes, maxImageBytes);
        outcome.decoded = true;
    } catch (const Error& e) {
        outcome.error = e.what();
    }
    return outcome;
}

Outcome Load(const std::string& path) {
    Outcome outcome;
    try {
        outcome.picture = LoadBmpFile(path);
        outcome.decoded = true;
    } catch (const Error& e) {
        outcome.error = e.what();
    }
    return outcome;
}

TEST(BmpSuite, CorpusIsPresent) {
    if (!fs::exists(kSuite / "MANIFEST.tsv"))
        GTEST_SKIP() << "BMP conformance corpus not found at " << kSuite;
    std::size_t good = 0;
    for (const SuiteFile& file : ReadManifest())
        good += file.path.starts_with("g/");
    EXPECT_GT(good, 20u) << "MANIFEST.tsv lists too few good files";
}

class BmpSuiteFile : public testing::TestWithParam<SuiteFile> {};

TEST_P(BmpSuiteFile, DecodesAsItsFolderRequires) {
    const SuiteFile& file = GetParam();
    const std::vector<std::uint8_t> bytes = ReadBytes((kSuite / file.path).string());
    const Outcome memory = Decode(bytes);
    const Outcome disk = Load((kSuite / file.path).string());

    // Both paths read the same picture or give the same refusal.
    ASSERT_EQ(memory.decoded, disk.decoded) << memory.error << disk.error;
    EXPECT_EQ(memory.error, disk.error);
    if (memory.decoded) {
        ASSERT_EQ(memory.picture.ImageBytes(), disk.picture.ImageBytes());
        EXPECT_EQ(0, std::memcmp(memory.picture.ImageData(), disk.picture.ImageData(),
                                 memory.picture.ImageBytes()));
    } else {
        EXPECT_TRUE(IsReaderMessage(memory.error)) << memory.error;
    }

    const char folder = file.path.front();
    if (folder == 'g') {
        ASSERT_TRUE(memory.decoded) << memory.error;
        EXPECT_EQ(MatchReferences(memory.picture, file, Comparison{}), "");
    } else if (memory.decoded && (folder != 'b' || !file.references.empty())) {
        // Some references of unusual channel widths were not made by the
        // rounding rule and differ by one here and there.
        EXPECT_EQ(MatchReferences(memory.picture, file, Comparison{1, &bytes, file.alphaMask}), "");
    }
    // Otherwise (b/) a refusal with a message or any picture; the sanitizers watch the rest.
}

std::string TestName(const testing::TestParamInfo<SuiteFile>& info) {
    std::string name;
    for (const char c : info.param.path.substr(0, info.param.path.size() - 4))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BmpSuiteFile);
INSTANTIATE_TEST_SUITE_P(Corpus, BmpSuiteFile, testing::ValuesIn(ReadManifest()), TestName);

// In the manner of lodepng's tests: every good file with single bytes changed and
// cut at many places must give a picture or one of the reader's refusals.
TEST(BmpSuite, MutatedGoodFilesGiveAPictureOrARefusal) {
    if (!fs::exists(kSuite / "g"))
        GTEST_SKIP() << "BMP conformance corpus not found at " << kSuite;
    // Mutated sizes must not make pictures of gigabytes.
    constexpr std::size_t kMaxImage = std::size_t{64} << 20;
    constexpr std::size_t kSpread = 24; // places after the headers

    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kSuite / "g")) {
        const std::string name = entry.path().filename().string();
        const std::vector<std::uint8_t> original = ReadBytes(entry.path().string());
        ++files;
        const std::size_t pixelStart = Le(original, 10, 4);
        // Every byte of the headers and of masks after them is set to two values;
        // places spread over the colour table and the pixels are flipped.
        const std::size_t headers =
            std::min<std::size_t>(14 + Le(original, 14, 4) + 16, original.size());
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < headers; ++at)
            places.push_back(at);
        for (std::size_t i = 0; i < kSpread; ++i)
            places.push_back(headers + (original.size() - headers) * i / kSpread);

        std::vector<std::uint8_t> bytes = original;
        for (const std::size_t at : places) {
            std::vector<std::uint8_t> values = {std::uint8_t(original[at] ^ 0xFF)};
            if (at < headers)
                values.push_back(0);
            for (const std::uint8_t value : values) {
                bytes[at] = value;
                const Outcome outcome = Decode(bytes, kMaxImage);
                if (!outcome.decoded) {
                    EXPECT_TRUE(IsReaderMessage(outcome.error))
                        << name << " byte " << at << " = " << int(value) << ": " << outcome.error;
                }
            }
            bytes[at] = original[at];

            const Outcome cut = Decode(std::span(original).first(at), kMaxImage);
            if (at >= pixelStart) {
                EXPECT_TRUE(cut.decoded) << name << " cut at " << at << ": " << cut.error;
            } else if (!cut.decoded) {
                EXPECT_TRUE(IsReaderMessage(cut.error))
                    << name << " cut at " << at << ": " << cut.error;
            }
        }
    }
    EXPECT_GT(files, 20u);
}

} // namespace
} // namespace rindel
