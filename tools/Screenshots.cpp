// Takes the guide's screenshots from the real windows and writes them as PNG into
// the folder given: every window at the size it opens with, batch mode with its list
// before and after a run, a zoomed result with the pixel readout, a large picture
// fitted, and a before/after pair of a picture filled by the program. Run by
// `make screenshots`.
#include "core/Bitmap.h"
#include "core/Messages.h"
#include "core/SpecifiedColorTable.h"
#include "formats/BmpWriter.h"
#include "formats/Formats.h"
#include "ui/platform/BatchFileList.h"
#include "ui/platform/FileDialogs.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/Prompts.h"
#include "ui/platform/Style.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <deque>
#include <turbojpeg.h>

namespace {

using namespace rindel;

// Opens the pictures it was given, one list per load; anything the windows ask is a
// fault of the script, since a box would hide what the screenshot should show.
class Script : public ui::Prompts, public ui::FileDialogs {
public:
    std::deque<std::vector<std::string>> loads;
    // The questions the script means to answer Yes, by their first words.
    std::deque<std::string> yesTo;
    bool failed = false;
    void Message(const std::string& text) override { Complain(text); }
    bool Confirm(const std::string& text) override {
        if (!yesTo.empty() && text.rfind(yesTo.front(), 0) == 0) {
            yesTo.pop_front();
            return true;
        }
        return Complain(text), false;
    }
    // The shots apply what they pick: no close asks.
    Answer Ask(const std::string& text) override { return Complain(text), Answer::Cancel; }
    void Error(const std::string& text) override { Complain(text); }
    std::vector<std::string> OpenPictures() override {
        if (loads.empty())
            return Complain("an unexpected load"), std::vector<std::string>{};
        std::vector<std::string> files = loads.front();
        loads.pop_front();
        return files;
    }
    std::optional<ui::PictureTarget> SavePicture(const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> OpenColourFile() override { return std::nullopt; }
    std::optional<std::string> SaveColourFile() override { return std::nullopt; }

    void Complain(const std::string& text) {
        failed = true;
        std::fprintf(stderr, "screenshots: the window asked: %s\n", text.c_str());
    }
    // A shot that would not show what the guide says it shows fails the run too.
    void Expect(bool holds, const char* what) {
        if (!holds) {
            failed = true;
            std::fprintf(stderr, "screenshots: expected %s\n", what);
        }
    }
};

struct Colour {
    std::uint8_t r, g, b;
};

void Put(Bitmap& picture, int x, int y, Colour c) {
    std::uint8_t* pixel = picture.PixelRow(y) + 3 * x;
    pixel[0] = c.b;
    pixel[1] = c.g;
    pixel[2] = c.r;
}

Bitmap Blank(int width, int height) {
    return Bitmap::CreateBlack(width, height, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
}

constexpr Colour kSky{120, 180, 230}, kSun{250, 210, 40}, kHill{60, 150, 70}, kHouse{190, 60, 50};

// A small drawing on a noisy background: the shapes' colours are the ones kept.
Bitmap Drawing(int width, int height, std::uint32_t seed = 3) {
    Bitmap picture = Blank(width, height);
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            Colour c{static_cast<std::uint8_t>(100 + (state >> 28)),
                     static_cast<std::uint8_t>(100 + (state >> 24 & 15)),
                     static_cast<std::uint8_t>(100 + (state >> 20 & 15))};
            if (y < height / 2 && (x + y) % 3 != 0)
                c = kSky;
            if (std::hypot(x - width * 0.75, y - height * 0.25) < height * 0.12)
                c = kSun;
            if (y > height * 0.6 + 10 * std::sin(x / 9.0))
                c = kHill;
            if (x > width * 0.2 && x < width * 0.4 && y > height * 0.45 && y < height * 0.7)
                c = kHouse;
            Put(picture, x, y, c);
        }
    }
    return picture;
}

// The palette of the map: every colour the artist drew with.
constexpr Colour kGrass{112, 176, 80}, kWater{64, 120, 200}, kSand{222, 200, 140},
    kTree{34, 98, 44}, kRoof{180, 62, 44}, kWall{236, 226, 200};
constexpr Colour kMapPalette[] = {kGrass, kWater, kSand, kTree, kRoof, kWall};

// A pixel-art map as it comes back from a scan or a lossy copy: clean shapes on a
// grass background speckled with near-grass colours that belong to no palette.
Bitmap Map(int width, int height) {
    Bitmap picture = Blank(width, height);
    std::uint32_t state = 11;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour c = kGrass;
            const double bank = width * 0.68 + 6 * std::sin(y / 6.0);
            if (x > bank)
                c = kWater;
            else if (x > bank - 3)
                c = kSand;
            else if (std::abs(y - (height * 0.55 + 4 * std::sin(x / 10.0))) < 2.5)
                c = kSand;
            else if (next() % 10 < 4) {
                // The speckles: each component up to 32 steps off the grass.
                const std::uint32_t n = next();
                auto off = [](std::uint8_t v, std::uint32_t bits) {
                    return static_cast<std::uint8_t>(v + static_cast<int>(bits & 63) - 32);
                };
                c = {off(kGrass.r, n >> 8), off(kGrass.g, n >> 16), off(kGrass.b, n >> 24)};
            }
            Put(picture, x, y, c);
        }
    }
    // Trees: a round crown of tree green.
    const int trees[][2] = {{8, 8}, {20, 6}, {14, 18}, {30, 12}, {10, 46}, {24, 52}, {44, 48}};
    for (const auto& t : trees)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (dx * dx + dy * dy <= 10)
                    Put(picture, t[0] + dx, t[1] + dy, kTree);
    // A house: a wall with a roof above it.
    for (int y = 20; y < 30; ++y)
        for (int x = 40; x < 54; ++x)
            Put(picture, x, y, y < 24 ? kRoof : kWall);
    return picture;
}

bool OnlyPalette(const Bitmap& picture) {
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.PixelRow(y) + 3 * x;
            bool found = false;
            for (const Colour& c : kMapPalette)
                found = found || (p[0] == c.b && p[1] == c.g && p[2] == c.r);
            if (!found)
                return false;
        }
    return !picture.IsEmpty();
}

// What a camera or an animation tool gives: files the batch lists but leaves alone.
std::vector<std::uint8_t> Jpeg(const Bitmap& picture) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.PixelRow(y) + 3 * x;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), picture.Width(), 0, picture.Height(), TJPF_RGB, &out, &size,
                TJSAMP_420, 90, 0);
    std::vector<std::uint8_t> file(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return file;
}
std::vector<std::uint8_t> ThreeFrameGif(const Bitmap& picture) {
    std::vector<std::uint8_t> gif = EncodePicture(picture, PictureFormat::Gif);
    const std::uint8_t packed = gif[10];
    const std::size_t frameStart = 13 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0);
    const std::vector<std::uint8_t> frame(gif.begin() + static_cast<std::ptrdiff_t>(frameStart),
                                          gif.end() - 1);
    for (int copy = 0; copy < 2; ++copy)
        gif.insert(gif.end() - 1, frame.begin(), frame.end());
    return gif;
}
void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        std::fprintf(stderr, "screenshots: could not write %s\n", path.toLocal8Bit().constData());
}

// The picture at a whole-number scale with hard pixel edges, so a reader sees pixels.
QImage Enlarged(const QString& bmpPath, int scale) {
    QImage image(bmpPath);
    return image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void SetRow(SpecifiedColorTable& table, int row, Colour c) {
    table.SetCell(0, row, std::to_string(c.r));
    table.SetCell(1, row, std::to_string(c.g));
    table.SetCell(2, row, std::to_string(c.b));
}

class Shots {
public:
    explicit Shots(const QString& folder) : m_folder(folder) {}

    void Save(const QImage& image, const char* name) {
        const QString out = m_folder.filePath(QString::fromLatin1(name));
        if (image.isNull() || !image.save(out)) {
            std::fprintf(stderr, "screenshots: could not write %s\n",
                         out.toLocal8Bit().constData());
            m_failed = true;
            return;
        }
        std::printf("%s\n", out.toLocal8Bit().constData());
    }
    void Grab(QWidget& window, const char* name) {
        QApplication::processEvents();
        Save(window.grab().toImage(), name);
    }
    bool Failed() const { return m_failed; }

private:
    QDir m_folder;
    bool m_failed = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: rindel-screenshots FOLDER\n");
        return 2;
    }
    ui::ApplyRindelStyle(app);
    QTemporaryDir work;
    auto temp = [&](const char* name) { return work.filePath(QString::fromLatin1(name)); };
    Shots shots(QString::fromLocal8Bit(argv[1]));
    Script script;

    const QString drawing = temp("picture.bmp");
    SaveBmpFile(Drawing(200, 150), drawing.toStdString());
    const QString map = temp("map.bmp");
    SaveBmpFile(Map(96, 64), map.toStdString());
    // A day's folder: drawings in BMP and PNG, a photo, an animation.
    std::vector<std::string> batch;
    for (std::uint32_t i = 1; i <= 6; ++i) {
        const bool png = i % 2 == 0;
        const QString name = temp(("scan" + std::to_string(i) + (png ? ".png" : ".bmp")).c_str());
        const Bitmap picture = Drawing(200 + 40 * static_cast<int>(i % 3), 150, 3 + i);
        if (png)
            WriteFile(name, EncodePicture(picture, PictureFormat::Png));
        else
            SaveBmpFile(picture, name.toStdString());
        batch.push_back(name.toStdString());
        if (i == 3) {
            const QString photo = temp("photo.jpg");
            WriteFile(photo, Jpeg(Drawing(320, 240, 9)));
            batch.push_back(photo.toStdString());
        }
    }
    const QString animation = temp("anim.gif");
    Bitmap stripes = Blank(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            Put(stripes, x, y, (x / 8) % 3 == 0 ? kSky : (x / 8) % 3 == 1 ? kSun : kHill);
    WriteFile(animation, ThreeFrameGif(stripes));
    batch.push_back(animation.toStdString());
    const QString large = temp("large.bmp");
    SaveBmpFile(Drawing(1600, 1200, 5), large.toStdString());
    script.loads = {{drawing.toStdString()}, {map.toStdString()}, batch, {large.toStdString()}};

    ui::TMain1 main1(script, script);
    ui::TSubMain1 subMain1(script, &main1);
    ui::TfVarsion fVarsion(&main1);
    main1.SetWindows(subMain1, fVarsion);
    // At the size the window opens with, as the guide says its pictures are.
    main1.show();
    main1.N2Click();

    // Picking: three clicks, on the sky, the sun and the hill; the fourth colour is
    // picked after the shot so the main table gets all four.
    subMain1.StartFrom(main1.WorkBmp(), main1.Table());
    subMain1.show();
    QApplication::processEvents();
    subMain1.Image1MouseDown(Qt::LeftButton, 10, 10);
    subMain1.Image1MouseDown(Qt::LeftButton, 150, 37);
    subMain1.Image1MouseDown(Qt::RightButton, 100, 140);
    script.Expect(subMain1.Table().DataRowCount() == 3, "three picks in the picking window");
    shots.Grab(subMain1, "picking-window.png");
    subMain1.Image1MouseDown(Qt::LeftButton, 60, 90);
    CopyTable(subMain1.Table(), main1.Table());
    subMain1.hide();
    main1.StrGrid1->Refresh();

    main1.Btn1Click();
    shots.Grab(main1, "main-window.png");

    main1.Button7Click();
    main1.Button7Click();
    script.Expect(main1.Image2->Zoom() == 4, "the after picture at zoom 4");
    // Scrolled to the sun with the mouse resting on it: the status bar reads out its pixel.
    main1.Image2->SetOffset(QPoint(300, 0));
    const QPointF overSun(300, 148);
    QMouseEvent hover(QEvent::MouseMove, overSun, main1.Image2->mapToGlobal(overSun), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(main1.Image2, &hover);
    script.Expect(main1.StatusText() == QStringLiteral("150, 37 : 250, 210, 40"),
                  "the sun's pixel read out in the status bar");
    script.Expect(main1.LblZoom->text() == QString::fromUtf8("×4"), "the zoom label at ×4");
    shots.Grab(main1, "zoom.png");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(main1.Image2, &leave);

    fVarsion.show();
    shots.Grab(fVarsion, "version-window.png");
    fVarsion.hide();

    // The before/after pair: the map's speckles painted over with the grass colour.
    main1.N2Click();
    SpecifiedColorTable& table = main1.Table();
    table.SetRowCount(1 + static_cast<int>(std::size(kMapPalette)));
    for (std::size_t i = 0; i < std::size(kMapPalette); ++i)
        SetRow(table, static_cast<int>(i) + 1, kMapPalette[i]);
    main1.StrGrid1->Refresh();
    main1.eRed->setText(QString::number(kGrass.r));
    main1.eGreen->setText(QString::number(kGrass.g));
    main1.eBlue->setText(QString::number(kGrass.b));
    main1.Btn1Click();
    script.Expect(OnlyPalette(main1.WorkBmp()), "the filled map in the map's palette only");
    const QString after = temp("after.bmp");
    SaveBmpFile(main1.WorkBmp(), after.toStdString());
    shots.Save(Enlarged(map, 4), "before.png");
    shots.Save(Enlarged(after, 4), "after.png");

    main1.N2Click();
    script.Expect(main1.StatusText().toStdString() == Msg::BatchMode() &&
                      !main1.BtnRenZikkou->isHidden() && main1.Btn1->isHidden() &&
                      main1.ListView1->isVisible() && main1.ListView1->Count() == batch.size(),
                  "batch mode with its list after loading eight files");
    shots.Grab(main1, "batch-mode.png");
    // The run, the photo and the animation left out when asked; then the third file
    // chosen in the list, shown as it was written.
    // The drawings' colours kept, as in the first shots, the rest painted white.
    table.SetRowCount(5);
    const Colour kept[] = {kSky, kSun, kHill, kHouse};
    for (std::size_t i = 0; i < std::size(kept); ++i)
        SetRow(table, static_cast<int>(i) + 1, kept[i]);
    main1.StrGrid1->Refresh();
    for (QLineEdit* edit : {main1.eRed, main1.eGreen, main1.eBlue})
        edit->setText(QStringLiteral("255"));
    script.yesTo.push_back("次の 2 個のファイルは");
    main1.BtnRenZikkouClick();
    script.Expect(script.yesTo.empty(), "the question about the two files left out");
    script.Expect(main1.StatusText() == QStringLiteral("状況：6/6"), "all six files done");
    main1.ListView1->setCurrentItem(main1.ListView1->topLevelItem(2));
    script.Expect(main1.FilePath() == batch[2], "the chosen file shown");
    shots.Grab(main1, "batch-run.png");

    // A picture far larger than the panes, filled with the drawing's colours kept as in
    // the first shots, then fitted into both panes by 全体表示.
    main1.N2Click();
    table.SetRowCount(5);
    const Colour drawn[] = {kSky, kSun, kHill, kHouse};
    for (std::size_t i = 0; i < std::size(drawn); ++i)
        SetRow(table, static_cast<int>(i) + 1, drawn[i]);
    main1.StrGrid1->Refresh();
    main1.eRed->setText(QStringLiteral("255"));
    main1.eGreen->setText(QStringLiteral("0"));
    main1.eBlue->setText(QStringLiteral("255"));
    main1.Btn1Click();
    main1.BtnZentaiClick();
    script.Expect(main1.Image1->Fit() && main1.Image2->Fit() &&
                      main1.Image2->ContentSize().width() <= main1.Image2->width(),
                  "both panes fitted");
    shots.Grab(main1, "fit.png");

    if (script.failed || shots.Failed() || !script.loads.empty())
        return 1;
    return 0;
}
