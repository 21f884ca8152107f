// A load over an executed result lets the result go while it reads: a failed load must
// still leave the window as it was, the result made again from how it was made then.
#include "MainWindowFixture.h"

#include "core/Bitmap.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/TempDir.h"
#include "ui/platform/ImageView.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QDialog>
#include <QPoint>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;
using rindel::test::PixelsOf;
using rindel::test::TempDir;
using rindel::test::WriteBytes;

// Every row and column differs, so a shifted or re-filled result shows.
Rgb Pattern(int x, int y) {
    return Rgb{static_cast<std::uint8_t>(x % 5 * 50), static_cast<std::uint8_t>(y % 7 * 40),
               static_cast<std::uint8_t>((x + y) % 3 * 100)};
}

const std::vector<Asked> kOpened{{Asked::Kind::OpenPictures, ""}};

// The main window with its modal showing recorded instead of run.
class RecordingMain1 : public TMain1 {
public:
    using TMain1::TMain1;

protected:
    void ShowModal(QDialog&) override {}
};

// What the user sees and what the next command works on.
struct WindowState {
    std::vector<Rgb> Before, After, Work;
    int AfterWidth = 0;
    QPoint AfterOffset;
    bool AfterFit = false;
    std::string Path, Title, Status;
    bool operator==(const WindowState&) const = default;
};

void PrintTo(const WindowState& s, std::ostream* out) {
    *out << s.Path << " " << s.AfterWidth << " (" << s.AfterOffset.x() << ", " << s.AfterOffset.y()
         << ") fit " << s.AfterFit << " " << s.Status;
}

class FailedLoadTest : public MainWindowFixture<RecordingMain1> {
protected:
    FailedLoadTest() {
        main.SetWindows(subMain1, fVarsion);
        main.show();
    }
    std::string Write(const std::string& name, int side) {
        const std::string path = dir.File(name);
        SaveBmpFile(MakePicture(side, side, Pattern), path);
        return path;
    }
    void Load(const std::string& path) {
        prompts.OpenPicturesAnswers.push_back({path});
        OpenPictures();
    }
    // Loaded, executed and looked at closely: the result differs from the picture.
    std::string LoadAndExecute() {
        const std::string path = Write("picture.bmp", 120);
        Load(path);
        SetTable({{"0", "0", "0"}, {"50", "40", "100"}});
        SetFill("1", "2", "3");
        SetNear(main, {60, "RGB", true, false});
        Execute();
        ZoomIn();
        ZoomIn();
        main.Image2->SetOffset(QPoint(70, 90));
        EXPECT_EQ(prompts.Take(), kOpened);
        return path;
    }
    WindowState State() const {
        return {PixelsOf(main.Image1->Picture()),
                PixelsOf(main.Image2->Picture()),
                PixelsOf(main.WorkBmp()),
                main.Image2->ShownWidth(),
                main.Image2->Offset(),
                main.Image2->Fit(),
                main.FilePath(),
                main.windowTitle().toStdString(),
                Status()};
    }

    TempDir dir;
    TSubMain1 subMain1{prompts, &main};
    TfVarsion fVarsion{&main};
};

// The reading's own message, whatever the format library says.
std::string ReadFailure(const std::string& path) {
    try {
        ReadPicture(path);
    } catch (const Error& error) {
        return error.Message();
    }
    return "read well";
}

enum class Command { Open, Reload };

struct FailedLoadCase {
    const char* Name;
    Command How;
    // Makes the file that fails from the loaded one; gives the path the command reads.
    std::function<std::string(const TempDir&, const std::string& loaded)> Break;
};

void PrintTo(const FailedLoadCase& c, std::ostream* out) {
    *out << c.Name;
}

const FailedLoadCase kCases[] = {
    {"OpenMissing", Command::Open,
     [](const TempDir& d, const std::string&) { return d.File("missing.bmp"); }},
    {"OpenUnknownKind", Command::Open,
     [](const TempDir& d, const std::string&) {
         WriteBytes(d.File("photo.xyz"), {1, 2, 3});
         return d.File("photo.xyz");
     }},
    {"OpenNotABitmap", Command::Open,
     [](const TempDir& d, const std::string&) {
         WriteBytes(d.File("text.bmp"), std::vector<std::uint8_t>(64, 'x'));
         return d.File("text.bmp");
     }},
    // Fails in its last rows, when the new picture's pixels are already taken.
    {"OpenPngCutInItsRows", Command::Open,
     [](const TempDir& d, const std::string&) {
         const std::string path = d.File("cut.png");
         WritePicture(MakePicture(300, 300, Pattern), path, PictureFormat::Png);
         std::filesystem::resize_file(path, std::filesystem::file_size(path) - 40);
         return path;
     }},
    {"ReloadRemoved", Command::Reload,
     [](const TempDir&, const std::string& loaded) {
         std::filesystem::remove(loaded);
         return loaded;
     }},
    {"ReloadOverwrittenWithText", Command::Reload,
     [](const TempDir&, const std::string& loaded) {
         WriteBytes(loaded, std::vector<std::uint8_t>(64, 'x'));
         return loaded;
     }},
};

class FailedLoadCaseTest : public FailedLoadTest,
                           public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(FailedLoadCaseTest, LeavesTheResultWhereItWas) {
    const FailedLoadCase& c = GetParam();
    const std::string loaded = LoadAndExecute();
    // Changed since the execution: the result is made again as it was made, not by these.
    SetTable({{"250", "0", "0"}});
    SetFill("9", "9", "9");
    SetNear(main, {0, "CIEDE2000", false, false});
    for (const bool fit : {false, true}) {
        SCOPED_TRACE(fit ? "fitted" : "zoomed and scrolled");
        if (fit)
            main.BtnZentai->click();
        const WindowState was = State();
        ASSERT_NE(was.After, was.Before);
        const std::string path = c.Break(dir, loaded);
        const std::string message = ReadFailure(path);
        if (c.How == Command::Open)
            Load(path);
        else
            Reload();
        std::vector<Asked> asked = c.How == Command::Open ? kOpened : std::vector<Asked>{};
        asked.push_back(ErrorBox(message));
        EXPECT_EQ(prompts.Take(), asked);
        EXPECT_EQ(State(), was);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedLoadCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The result a failed load makes again is the last execution's, and only while it is
// shown: after a good load or やり直し, the picture before stays in the after pane.
TEST_F(FailedLoadTest, MakesAgainOnlyTheResultShown) {
    const std::string loaded = LoadAndExecute();
    const std::string other = Write("other.bmp", 50);
    const std::string missing = dir.File("missing.bmp");
    const std::vector<Rgb> otherPixels = PixelsOf(MakePicture(50, 50, Pattern));

    Load(other);
    Load(missing);
    EXPECT_EQ(PixelsOf(main.WorkBmp()), otherPixels);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), otherPixels);

    Load(loaded);
    Execute();
    Reset();
    Load(missing);
    const std::vector<Rgb> loadedPixels = PixelsOf(MakePicture(120, 120, Pattern));
    EXPECT_EQ(PixelsOf(main.WorkBmp()), loadedPixels);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), loadedPixels);
}

// A replaced picture is let go by every window, the hidden picking window included.
TEST_F(FailedLoadTest, TheReplacedPictureIsKeptByNoWindow) {
    LoadAndExecute();
    OpenPicking(); // hands the picture before to the picking window when it closes
    Load(Write("other.bmp", 50));
    EXPECT_EQ(prompts.Take(), kOpened);
    const Bitmap& now = main.Image1->Picture();
    EXPECT_EQ(std::as_const(subMain1.Image1->Picture()).ImageData(), now.ImageData());
    EXPECT_EQ(std::as_const(main.WorkBmp()).ImageData(), now.ImageData());
}

} // namespace
} // namespace rindel::ui::test
