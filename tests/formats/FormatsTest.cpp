/*
 * Pins how formats are told apart and how work is passed to the right codec: SniffFormat by
 * leading bytes, FormatForExtension by path, DecodePicture and EncodePicture by the format found
 * or asked for. The first two are driven by tables of cases. For the others RefusalOf turns a
 * thrown Error into its text, so that each refusal is compared with the exact message from Msg.
 */
#include "formats/Formats.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace rindel {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Formats, SniffFormatReadsSignaturesOnly) {
    using namespace std::string_view_literals;
    // The sv suffix keeps a literal's full length, zero bytes included: "II*\0" stays four bytes,
    // where a plain C string would end after three. "BM" alone must be enough for a BMP, with no
    // header behind it.
    const struct {
        std::string_view head;
        PictureFormat format;
    } cases[] = {
        {"BM"sv, PictureFormat::Bmp},
        {"B"sv, PictureFormat::Unknown},
        {"\x89PNG\r\n\x1a\n"sv, PictureFormat::Png},
        {"\x89PNG\r\n\x1a"sv, PictureFormat::Unknown},   // cut
        {"\x89PNG\n\r\x1a\n"sv, PictureFormat::Unknown}, // line ends swapped
        {"\xFF\xD8\xFF\xE0"sv, PictureFormat::Jpeg},
        {"\xFF\xD8\x00"sv, PictureFormat::Unknown},
        {"GIF87a"sv, PictureFormat::Gif},
        {"GIF89a"sv, PictureFormat::Gif},
        {"GIF88a"sv, PictureFormat::Unknown},
        {"RIFF\x10\0\0\0WEBPVP8 "sv, PictureFormat::Webp},
        {"RIFF\x10\0\0\0WAVE"sv, PictureFormat::Unknown},
        {"RIFF\x10\0\0\0WEB"sv, PictureFormat::Unknown},
        {"II*\0"sv, PictureFormat::Tiff},
        {"MM\0*"sv, PictureFormat::Tiff},
        {"II+\0"sv, PictureFormat::Tiff},
        {"MM\0+"sv, PictureFormat::Tiff},
        {"MM*\0"sv, PictureFormat::Unknown}, // byte order and magic disagree
        {""sv, PictureFormat::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SniffFormat(Bytes(c.head)), c.format) << testing::PrintToString(c.head);
}

TEST(Formats, FormatForExtensionLooksAtTheFileNameOnly) {
    // Only what follows the last dot of the last path component counts, and both slashes separate
    // components. So "a.png.txt" and "dir.png\a" are Unknown, as is "png", which has no dot.
    const struct {
        std::string_view path;
        PictureFormat format;
    } cases[] = {
        {"a.bmp", PictureFormat::Bmp},         {"a.PNG", PictureFormat::Png},
        {"a.Jpg", PictureFormat::Jpeg},        {"a.jpeg", PictureFormat::Jpeg},
        {"a.gif", PictureFormat::Gif},         {"a.webp", PictureFormat::Webp},
        {"a.tif", PictureFormat::Tiff},        {"a.TIFF", PictureFormat::Tiff},
        {"a.png.txt", PictureFormat::Unknown}, {"png", PictureFormat::Unknown},
        {"dir.png/a", PictureFormat::Unknown}, {"dir.png\\a", PictureFormat::Unknown},
        {"a.", PictureFormat::Unknown},        {"a.pngx", PictureFormat::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatForExtension(c.path), c.format) << c.path;
}

// An action that throws nothing gives "done", which differs from the expected message and so fails
// the comparison. Exceptions of other types are not caught here and fail the test through
// GoogleTest.
std::string RefusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "done";
}

TEST(Formats, DecodePictureGoesByContentNotName) {
    // A BMP and a PNG of the same pixel, each read as what its bytes say.
    const std::vector<std::uint8_t> bmp = test::BmpBuilder().Pixels({0x10, 0x20, 0x30, 0}).Build();
    const DecodedPicture fromBmp = DecodePicture(bmp);
    EXPECT_EQ(fromBmp.format, PictureFormat::Bmp);
    EXPECT_EQ(fromBmp.frames, 1);
    const DecodedPicture fromPng =
        DecodePicture(EncodePicture(fromBmp.picture, PictureFormat::Png));
    EXPECT_EQ(fromPng.format, PictureFormat::Png);
    // This has to stop the test on failure, because the comparison after it reads the three bytes
    // of the first pixel.
    ASSERT_EQ(fromPng.picture.Width(), 1);
    EXPECT_EQ(
        std::vector<std::uint8_t>(fromPng.picture.PixelRow(0), fromPng.picture.PixelRow(0) + 3),
        std::vector<std::uint8_t>(fromBmp.picture.PixelRow(0), fromBmp.picture.PixelRow(0) + 3));

    EXPECT_EQ(RefusalOf([] { DecodePicture(Bytes("P6 1 1 255 abc")); }),
              Msg::UnknownPictureContent());
    // Empty input has a message of its own, although SniffFormat calls it Unknown just like the
    // text above.
    EXPECT_EQ(RefusalOf([] { DecodePicture({}); }), Msg::EmptyPicture());
    // The limit reaches the decoder: 24-bit rows of one pixel take 4 bytes.
    EXPECT_EQ(RefusalOf([&] { DecodePicture(bmp, 3); }), Msg::BadBitmap());
}

TEST(Formats, EncodePictureWritesBmpAsSavedAndRefusesJpeg) {
    const Bitmap picture =
        Bitmap::CreateBlack(3, 2, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
    EXPECT_EQ(EncodePicture(picture, PictureFormat::Bmp), EncodeBmp(picture));
    EXPECT_EQ(SniffFormat(EncodePicture(picture, PictureFormat::Png)), PictureFormat::Png);
    EXPECT_EQ(RefusalOf([&] { EncodePicture(picture, PictureFormat::Jpeg); }),
              Msg::CannotSaveAs("JPEG"));
    // Unknown is refused with the same message as unrecognised content in DecodePicture, not with
    // CannotSaveAs, which takes a format's name.
    EXPECT_EQ(RefusalOf([&] { EncodePicture(picture, PictureFormat::Unknown); }),
              Msg::UnknownPictureContent());
}

} // namespace
} // namespace rindel
