// The main window with the picture formats besides BMP: each file is written back in
// the format it was read as, save as writes the format its name or filter entry
// names, JPEG and many-frame files are never written over, alpha survives every step.
#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/PngBytes.h"
#include "support/Printers.h"
#include "support/TempDir.h"
#include "ui/platform/ImageView.h"

#include <QCheckBox>
#include <filesystem>
#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace rindel::ui::test {
namespace {

using rindel::test::AlphasOf;
using rindel::test::MakeAlphaPicture;
using rindel::test::MakePicture;
using rindel::test::PixelsOf;
using rindel::test::ReadBytes;
using rindel::test::TempDir;
using rindel::test::WriteBytes;

// Three columns red, blue, green over rows of different alpha; green is fully
// transparent in the top row, so a fill must leave it.
Rgb Columns(int x, int) {
    const Rgb colours[] = {kRed, kBlue, kGreen};
    return colours[x % 3];
}
int Alphas(int x, int y) {
    const int alphas[2][3] = {{255, 128, 0}, {64, 255, 255}};
    return alphas[y][x];
}

// The picture as TurboJPEG's own encoder writes it: we never write JPEG ourselves.
std::vector<std::uint8_t> JpegOf(const Bitmap& picture) {
    std::vector<std::uint8_t> samples;
    for (const Rgb& pixel : PixelsOf(picture)) {
        samples.push_back(static_cast<std::uint8_t>(pixel.Red));
        samples.push_back(static_cast<std::uint8_t>(pixel.Green));
        samples.push_back(static_cast<std::uint8_t>(pixel.Blue));
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, samples.data(), picture.Width(), 0, picture.Height(), TJPF_RGB,
                          &jpeg, &size, TJSAMP_444, 95, 0),
              0);
    std::vector<std::uint8_t> file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return file;
}

// The picture as a GIF of two frames: EncodeGif's one frame (all between the global
// colour table and the trailer) given twice.
std::vector<std::uint8_t> TwoFrameGif(const Bitmap& picture) {
    std::vector<std::uint8_t> gif = EncodePicture(picture, PictureFormat::Gif);
    const std::uint8_t packed = gif[10];
    const std::size_t frameStart = 13 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0);
    const std::vector<std::uint8_t> frame(gif.begin() + static_cast<std::ptrdiff_t>(frameStart),
                                          gif.end() - 1);
    gif.insert(gif.end() - 1, frame.begin(), frame.end());
    return gif;
}

PictureFormat SniffedFormat(const std::string& path) {
    return SniffFormat(ReadBytes(path));
}

class MainWindowFormatsTest : public MainWindowFixture<> {
protected:
    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        WriteBytes(dir.File(name), bytes);
        return dir.File(name);
    }
    std::string WriteFile(const std::string& name, const Bitmap& picture, PictureFormat format) {
        WritePicture(picture, dir.File(name), format);
        return dir.File(name);
    }
    void Load(std::vector<std::string> files) {
        prompts.OpenPicturesAnswers.push_back(std::move(files));
        OpenPictures();
    }
    // Keeps red, paints the rest black.
    void FillAllButRed() {
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}});
    }

    TempDir dir;
};

const Bitmap kAlphaPicture = MakeAlphaPicture(3, 2, Columns, Alphas);
// kAlphaPicture filled by FillAllButRed: the transparent green is left as it was.
const std::vector<Rgb> kAlphaFilled{kRed, kBlack, kGreen, kRed, kBlack, kBlack};

TEST_F(MainWindowFormatsTest, APngIsWrittenBackAsAPngWithItsAlphaAndBackedUpAsItWas) {
    const std::string path = WriteFile("cat.png", kAlphaPicture, PictureFormat::Png);
    const std::vector<std::uint8_t> original = ReadBytes(path);
    Load({path});
    FillAllButRed();
    Execute();
    main.ChkBoxBU->setChecked(true);
    Overwrite();
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::OpenPictures, ""}}));

    // Every view holds the alpha the file gave.
    const std::vector<int> alphas = AlphasOf(kAlphaPicture);
    EXPECT_EQ(AlphasOf(main.Image1->Picture()), alphas);
    EXPECT_EQ(AlphasOf(main.Image2->Picture()), alphas);
    EXPECT_EQ(AlphasOf(main.WorkBmp()), alphas);

    EXPECT_EQ(SniffedFormat(path), PictureFormat::Png);
    const PictureRead written = ReadPicture(path);
    EXPECT_EQ(PixelsOf(written.Picture), kAlphaFilled);
    EXPECT_EQ(AlphasOf(written.Picture), alphas);
    EXPECT_EQ(ReadBytes(dir.File("cat_backup.png")), original);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"cat.png", "cat_backup.png"}));
}

struct RefusedCase {
    const char* Name;
    const char* File;
    std::vector<std::uint8_t> Bytes;
    std::vector<Asked> OnLoad; // after the open dialog
    std::string Refusal;
};

// Neither is written over, backup or not: a JPEG would bring back removed colours
// and a many-frame file, an animated PNG among them, would lose its other frames.
TEST_F(MainWindowFormatsTest, JpegAndManyFrameFilesAreNotOverwritten) {
    const Bitmap stripes = MakePicture(3, 2, Columns);
    const RefusedCase cases[] = {
        {"JPEG", "photo.jpg", JpegOf(stripes), {}, Msg::CannotOverwrite("JPEG")},
        {"two frames",
         "anim.gif",
         TwoFrameGif(stripes),
         {MessageBox(Msg::FirstFrameOnly(2))},
         Msg::CannotOverwriteFrames(2)},
        {"animated PNG",
         "anim.png",
         rindel::test::MakeAnimatedPng(3, 2, std::vector<Rgb>{kRed, kGreen, kBlue}),
         {MessageBox(Msg::FirstFrameOnly(3))},
         Msg::CannotOverwriteFrames(3)},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = WriteFile(c.File, c.Bytes);
        Load({path});
        std::vector<Asked> loaded{{Asked::Kind::OpenPictures, ""}};
        loaded.insert(loaded.end(), c.OnLoad.begin(), c.OnLoad.end());
        EXPECT_EQ(prompts.Take(), loaded);
        EXPECT_EQ(main.Image1->Picture().Width(), 3);
        EXPECT_EQ(main.Image1->Picture().Height(), 2);

        FillAllButRed();
        Execute();
        main.ChkBoxBU->setChecked(true);
        Overwrite();
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(c.Refusal)}));
        EXPECT_EQ(ReadBytes(path), c.Bytes);
        EXPECT_FALSE(std::filesystem::exists(BackupName(path)));

        // Reloading the same file tells nothing new.
        Reload();
        EXPECT_TRUE(prompts.Take().empty());
    }
}

struct SaveAsCase {
    const char* Typed;
    PictureFormat Filter; // the entry it was chosen under
    PictureFormat Written;
};

// The extension typed decides; a name without one of ours takes the entry's format.
const SaveAsCase kSaveAs[] = {
    {"out.png", PictureFormat::Bmp, PictureFormat::Png},
    {"out.GIF", PictureFormat::Bmp, PictureFormat::Gif},
    {"out.webp", PictureFormat::Bmp, PictureFormat::Webp},
    {"out.tif", PictureFormat::Bmp, PictureFormat::Tiff},
    {"out.tiff", PictureFormat::Png, PictureFormat::Tiff},
    {"out.bmp", PictureFormat::Png, PictureFormat::Bmp},
    {"out", PictureFormat::Bmp, PictureFormat::Bmp},
    {"out.old", PictureFormat::Png, PictureFormat::Png},
    {"out.old", PictureFormat::Webp, PictureFormat::Webp},
    {"out", PictureFormat::Tiff, PictureFormat::Tiff},
};

TEST_F(MainWindowFormatsTest, SaveAsWritesTheFormatTheNameOrTheEntryNames) {
    const std::string path =
        WriteFile("stripes.bmp", MakePicture(3, 2, Columns), PictureFormat::Bmp);
    Load({path});
    FillAllButRed();
    Execute();
    prompts.Take();
    for (const SaveAsCase& c : kSaveAs) {
        SCOPED_TRACE(c.Typed);
        const std::string target = dir.File(c.Typed);
        std::filesystem::remove(target);
        prompts.SavePictureAnswers.push_back({target, c.Filter});
        SaveAs();
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::SavePicture, path}}));
        EXPECT_EQ(SniffedFormat(target), c.Written);
        EXPECT_EQ(PixelsOf(DecodePicture(ReadBytes(target)).picture),
                  (std::vector<Rgb>{kRed, kBlack, kBlack, kRed, kBlack, kBlack}));
    }
    // Save as of a BMP picture to a BMP name is the file overwriting writes.
    prompts.SavePictureAnswers.push_back(dir.File("copy.bmp"));
    SaveAs();
    Overwrite();
    EXPECT_EQ(ReadBytes(dir.File("copy.bmp")), ReadBytes(path));
}

TEST_F(MainWindowFormatsTest, SaveAsToAJpegNameIsRefused) {
    const std::string path =
        WriteFile("stripes.bmp", MakePicture(3, 2, Columns), PictureFormat::Bmp);
    Load({path});
    prompts.Take();
    const std::vector<std::string> before = dir.Names();
    for (const char* typed : {"out.jpg", "out.JPEG"}) {
        SCOPED_TRACE(typed);
        prompts.SavePictureAnswers.push_back({dir.File(typed), PictureFormat::Png});
        SaveAs();
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::SavePicture, path},
                                                      MessageBox(Msg::CannotSaveAs("JPEG"))}));
        EXPECT_EQ(dir.Names(), before);
    }
}

// A JPEG cannot be written: save as proposes the picture's own name with .png, which
// saves at once; any other picture proposes its own name as it always did.
TEST_F(MainWindowFormatsTest, SaveAsOfAJpegProposesItsNameWithPng) {
    const Bitmap stripes = MakePicture(3, 2, Columns);
    const struct {
        std::string File;
        std::vector<std::uint8_t> Bytes;
        std::string Proposed;
    } cases[] = {
        {"photo.jpg", JpegOf(stripes), "photo.png"},
        {"photo.old.JPEG", JpegOf(stripes), "photo.old.png"},
        {"photo.png", EncodePicture(stripes, PictureFormat::Png), "photo.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Load({WriteFile(c.File, c.Bytes)});
        prompts.Take();
        prompts.SavePictureAnswers.push_back({dir.File(c.Proposed), PictureFormat::Png});
        SaveAs();
        EXPECT_EQ(prompts.Take(),
                  (std::vector<Asked>{{Asked::Kind::SavePicture, dir.File(c.Proposed)}}));
        EXPECT_EQ(SniffedFormat(dir.File(c.Proposed)), PictureFormat::Png);
    }
}

struct BatchStopCase {
    const char* Name;
    const char* File;
    std::function<std::vector<std::uint8_t>()> Bytes;
    std::string Error;
};

// A BMP and a PNG are written back in their own formats, the BMP byte for byte as
// always; the third file cannot be written back, which the look before the run finds:
// asked, the user goes on without it, and it is left untouched with no backup.
TEST_F(MainWindowFormatsTest, ABatchWritesEachFileInItsOwnFormatAndLeavesOutOneItCannot) {
    const Bitmap stripes = MakePicture(3, 2, Columns);
    const BatchStopCase cases[] = {
        {"JPEG", "c.jpg", [&] { return JpegOf(stripes); }, Msg::BatchCannotOverwrite("JPEG")},
        {"two frames", "c.gif", [&] { return TwoFrameGif(stripes); },
         Msg::BatchCannotOverwriteFrames(2)},
        // Read as no picture: written back, the file would be emptied.
        {"icon", "c.ico", [] { return std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0}; },
         Msg::CannotOverwriteIconOrMetafile()},
    };
    for (const BatchStopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        const std::string bmp = WriteFile("a.bmp", stripes, PictureFormat::Bmp);
        const std::string png = WriteFile("b.png", kAlphaPicture, PictureFormat::Png);
        const std::string stop = WriteFile(c.File, c.Bytes());
        const std::vector<std::uint8_t> bmpBytes = ReadBytes(bmp);
        const std::vector<std::uint8_t> pngBytes = ReadBytes(png);
        const std::vector<std::uint8_t> stopBytes = ReadBytes(stop);
        Load({bmp, png, stop});
        FillAllButRed();
        main.ChkBoxBU->setChecked(true);
        prompts.ConfirmAnswers.push_back(true);
        RunBatch();

        const Msg::NamedReason refused[] = {{c.File, c.Error}};
        EXPECT_EQ(prompts.Take(),
                  (std::vector<Asked>{{Asked::Kind::OpenPictures, ""},
                                      ConfirmBox(Msg::BatchSkipQuestion(refused, 2))}));
        Bitmap filled = MakePicture(3, 2, [](int x, int) { return x % 3 ? kBlack : kRed; });
        SaveBmpFile(filled, dir.File("expected.bmp"));
        EXPECT_EQ(ReadBytes(bmp), ReadBytes(dir.File("expected.bmp")));
        EXPECT_EQ(ReadBytes(BackupName(bmp)), bmpBytes);

        EXPECT_EQ(SniffedFormat(png), PictureFormat::Png);
        const PictureRead pngRead = ReadPicture(png);
        EXPECT_EQ(PixelsOf(pngRead.Picture), kAlphaFilled);
        EXPECT_EQ(AlphasOf(pngRead.Picture), AlphasOf(kAlphaPicture));
        EXPECT_EQ(ReadBytes(dir.File("b_backup.png")), pngBytes);

        EXPECT_EQ(ReadBytes(stop), stopBytes);
        EXPECT_FALSE(std::filesystem::exists(BackupName(stop)));
        EXPECT_EQ(Status(), "状況：2/2");
    }
}

} // namespace
} // namespace rindel::ui::test
