/*
 * Checks that the table of picture formats, the lookups over it and the texts built from it agree.
 * The tests walk PictureFormats() and hold each row's functions and flags against free functions
 * such as SniffFormat, Describe and FormatByName, so much of a new row is covered without new code
 * here. Sample files come from a row's own encoder or from a JPEG fixture. The later tests pin the
 * joined lists word for word and compare the table with the packaged desktop entry and manual
 * page.
 */
#include "formats/FormatTable.h"

#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PictureHead.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace rindel {
namespace {

// A small picture of few colours, so that the palette formats write a palette.
Bitmap FewColours() {
    // Fifteen distinct colours, the largest (200, 180, 7) at x 4, y 2, so neither product
    // overflows a byte. EachRowReadsItsOwnFormat repeats the size and the formula and must change
    // with them.
    return test::MakeAlphaPicture(5, 3, [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 90), 7};
    });
}

// A file of the format, as its own encoder (or, for a format only read, a fixture)
// writes it.
std::vector<std::uint8_t> FileOf(const FormatDescriptor& row) {
    // Every row without an encoder gets a JPEG, so a second format that is only read would need a
    // fixture of its own to pass the Matches check. The fixture is 5 x 3 like FewColours because
    // the tests expect that size for every row.
    return row.Encode ? row.Encode(FewColours()) : test::FlatGreyJpeg(5, 3, 90, 95);
}

// A file that cannot be opened gives an empty string and no error, so callers check the text
// first.
std::string TextOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FormatTable, EveryFormatHasOneRow) {
    std::set<PictureFormat> seen;
    // A duplicate row shows as insert's second being false. Describe is compared by address: it
    // has to return the table's own row, not an equal copy.
    for (const FormatDescriptor& row : PictureFormats()) {
        EXPECT_TRUE(seen.insert(row.Format).second) << row.Name;
        EXPECT_EQ(Describe(row.Format), &row) << row.Name;
    }
    // The loop above cannot notice a missing row, so the formats are also named by hand; a new
    // PictureFormat value is covered here only once it is added.
    for (const PictureFormat format :
         {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Gif,
          PictureFormat::Webp, PictureFormat::Tiff})
        EXPECT_TRUE(seen.contains(format));
    EXPECT_EQ(Describe(PictureFormat::Unknown), nullptr);
}

// Each row's functions are its own format's: a file of the format is recognised by its
// row alone, decoded and read as that format, named by each of its extensions.
TEST(FormatTable, EachRowReadsItsOwnFormat) {
    test::TempDir dir;
    for (const FormatDescriptor& row : PictureFormats()) {
        SCOPED_TRACE(std::string(row.Name));
        const std::vector<std::uint8_t> file = FileOf(row);
        for (const FormatDescriptor& other : PictureFormats())
            EXPECT_EQ(other.Matches(file), &other == &row) << other.Name;
        EXPECT_EQ(SniffFormat(file), row.Format);
        const DecodedPicture decoded = row.Decode(file, test::kMaxImage);
        EXPECT_EQ(decoded.format, row.Format);
        EXPECT_EQ(decoded.picture.Width(), 5);
        EXPECT_EQ(decoded.picture.Height(), 3);
        const std::string path = dir.File("picture." + std::string(row.Extensions.front()));
        test::WriteBytes(path, file);
        const PictureHead head = row.Head(ReadOnlyFile(path));
        EXPECT_EQ(head.Format, row.Format);
        EXPECT_EQ(head.Width, 5);
        EXPECT_EQ(head.Height, 3);
        if (row.Palette) {
            // A palette the file holds has every colour of the picture.
            const std::vector<Rgb> palette = row.Palette(file, test::kMaxImage);
            // An empty palette ends the loop at once, so a file that holds none passes. A palette
            // that is held may have further colours, in any order.
            for (int y = 0; y < 3 && !palette.empty(); ++y)
                for (int x = 0; x < 5; ++x) {
                    const Rgb colour{static_cast<std::uint8_t>(x * 50),
                                     static_cast<std::uint8_t>(y * 90), 7};
                    EXPECT_NE(std::find(palette.begin(), palette.end(), colour), palette.end())
                        << x << "," << y;
                }
        }
        for (const std::string_view extension : row.Extensions) {
            std::string upper(extension);
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_EQ(FormatForExtension("a." + std::string(extension)), row.Format) << extension;
            EXPECT_EQ(FormatForExtension("dir.x/a." + upper), row.Format) << upper;
            EXPECT_EQ(FormatByName(upper), row.Format) << upper;
        }
        EXPECT_EQ(FormatByName(row.CliName), row.Format);
    }
}

// A lossy format would lose the colours a save keeps, and a format not written cannot
// take its own file's place.
TEST(FormatTable, WhatIsNotWrittenIsRefused) {
    for (const FormatDescriptor& row : PictureFormats()) {
        SCOPED_TRACE(std::string(row.Name));
        if (row.Lossy) {
            EXPECT_EQ(row.Encode, nullptr);
        }
        if (!row.Encode) {
            EXPECT_FALSE(row.MayOverwrite);
        }
        EXPECT_EQ(Writable(row.Format), row.Encode != nullptr);
        EXPECT_EQ(MayOverwrite(row.Format), row.MayOverwrite);
        EXPECT_EQ(SaveRefusal(row.Format).has_value(), row.Encode == nullptr);
        if (!row.Encode) {
            // The text EncodePicture throws and the one SaveRefusal gives beforehand must be the
            // same, word for word.
            EXPECT_EQ(test::RefusalOf([&] { EncodePicture(FewColours(), row.Format); }),
                      *SaveRefusal(row.Format));
        }
    }
    EXPECT_EQ(SaveRefusal(PictureFormat::Jpeg),
              "JPEG 形式では保存できません。PNG 形式をお使いください");
    // Unknown has no refusal text although it is not writable either, so an empty SaveRefusal
    // alone does not mean that a format can be saved.
    EXPECT_EQ(SaveRefusal(PictureFormat::Unknown), std::nullopt);
    EXPECT_FALSE(Writable(PictureFormat::Unknown));
    EXPECT_FALSE(MayOverwrite(PictureFormat::Unknown));
}

TEST(FormatTable, NamesOnTheCommandLine) {
    const struct {
        const char* name;
        PictureFormat format;
    } cases[] = {
        {"png", PictureFormat::Png},       {"TIF", PictureFormat::Tiff},
        {"Tiff", PictureFormat::Tiff},     {"jpeg", PictureFormat::Jpeg},
        {"JPG", PictureFormat::Jpeg},      {"bmp", PictureFormat::Bmp},
        {"x.png", PictureFormat::Unknown}, {".png", PictureFormat::Unknown},
        {"png ", PictureFormat::Unknown},  {"", PictureFormat::Unknown},
        {"ico", PictureFormat::Unknown},   {"pn", PictureFormat::Unknown},
    };
    // Names match whole and in either case: "TIF" and "Tiff" both give TIFF, while a leading dot,
    // a trailing space or a mere prefix such as "pn" gives Unknown.
    for (const auto& c : cases)
        EXPECT_EQ(FormatByName(c.name), c.format) << c.name;
}

// The lists the help, the messages and the dialogs give, word for word as they have
// always been.
TEST(FormatTable, ListsKeepTheirTexts) {
    const auto all = ListedFormats(Listed::All);
    const auto written = ListedFormats(Listed::Written);
    EXPECT_EQ(NamesOf(all, ", "), "BMP, PNG, JPEG, GIF, WebP, TIFF");
    EXPECT_EQ(NamesOf(all, " "), "BMP PNG JPEG GIF WebP TIFF");
    EXPECT_EQ(CliNamesOf(all, " "), "bmp png jpeg gif webp tiff");
    EXPECT_EQ(CliNamesOf(written, " "), "bmp png gif webp tiff");
    EXPECT_EQ(ExtensionsOf(written, ".", " "), ".bmp .png .gif .webp .tif .tiff");
    EXPECT_EQ(ExtensionsOf(WrittenFirst(), "*.", " "),
              "*.bmp *.png *.gif *.webp *.tif *.tiff *.jpg *.jpeg");
    EXPECT_EQ(NamesOf(WrittenFirst(), "、"), "BMP、PNG、GIF、WebP、TIFF、JPEG");
    EXPECT_EQ(NamesOf(ListedFormats(Listed::NotOverwritten), ", "), "JPEG");
    EXPECT_EQ(NamesOf({}, ", "), "");
}

TEST(FormatTable, DesktopEntryOffersEveryTypeRead) {
    const std::string entry = TextOf(RINDEL_PACKAGING_DIR "/rindel.desktop");
    const std::string key = "\nMimeType=";
    const std::size_t at = entry.find(key);
    ASSERT_NE(at, std::string::npos);
    // The key begins with a newline to match only at the start of a line, and at is that newline,
    // so the search for the line's end starts one further on. With at 10 and end 50, the
    // ten-character key leaves characters 20 to 49. Without a final newline end is npos, and
    // substr stops at the end of the text.
    const std::size_t end = entry.find('\n', at + 1);
    std::stringstream line(entry.substr(at + key.size(), end - at - key.size()));
    // Multisets ignore the order but count repeats, so a type listed twice in the entry fails
    // unless the rows name it twice too. A semicolon closing the line adds no empty type, as
    // getline finds nothing after it.
    std::multiset<std::string> listed;
    for (std::string type; std::getline(line, type, ';');)
        listed.insert(type);
    std::multiset<std::string> read;
    for (const FormatDescriptor& row : PictureFormats()) {
        EXPECT_FALSE(row.MimeTypes.empty()) << row.Name;
        for (const std::string_view type : row.MimeTypes)
            read.emplace(type);
    }
    EXPECT_EQ(listed, read);
}

// The page's lists, in its Japanese (with groff's break points "\:") and English
// halves.
TEST(FormatTable, ManPageListsTheFormats) {
    const std::string page = TextOf(RINDEL_PACKAGING_DIR "/rindel-cli.1.in");
    ASSERT_FALSE(page.empty());
    const auto all = ListedFormats(Listed::All);
    const auto written = ListedFormats(Listed::Written);
    std::vector<const FormatDescriptor*> onlyRead = all;
    std::erase_if(onlyRead, [](const FormatDescriptor* row) { return row->Encode != nullptr; });
    // Most entries carry the page's own words or brackets around the list, so rewording the page
    // there means changing them here. With JPEG the only format not written, the English refusal
    // becomes ".jpg or .jpeg, is refused".
    const std::string lists[] = {
        NamesOf(all, "・\\:"),                                    // what is read
        NamesOf(all, ", "),                                       //
        "形式（" + CliNamesOf(all, " ") + "）",                   // info's column
        "format (" + CliNamesOf(all, " ") + ")",                  //
        "形式（" + CliNamesOf(written, " ") + "）",               // --format
        "拡張子（" + ExtensionsOf(written, ".", " ") + "）",      // -o
        "(" + ExtensionsOf(written, ".", " ") + ")",              //
        "ほかの拡張子と " + ExtensionsOf(onlyRead, ".", "・\\:"), // refused outputs
        ExtensionsOf(onlyRead, ".", " or ") + ", is refused",     //
        NamesOf(ListedFormats(Listed::NotOverwritten), "・\\:") + " のファイル",
        "A " + NamesOf(ListedFormats(Listed::NotOverwritten), ", ") + " file",
    };
    for (const std::string& list : lists)
        EXPECT_NE(page.find(list), std::string::npos) << list;
}

} // namespace
} // namespace rindel
