// Takes the README's screenshot: the main window with a picture loaded and
// executed, written as PNG into the folder given. Run by `make screenshots`.
#include "core/Bitmap.h"
#include "ui/platform/FileDialogs.h"
#include "ui/platform/Prompts.h"
#include "ui/platform/Style.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

using namespace rindel;

// Loads the one picture it was given; anything else asked is a fault of the script.
class Script : public ui::Prompts, public ui::FileDialogs {
public:
    std::string picture;
    bool asked = false;
    void Message(const std::string& text) override { Complain(text); }
    bool Confirm(const std::string& text) override { return Complain(text), false; }
    void Error(const std::string& text) override { Complain(text); }
    std::vector<std::string> OpenPictures() override { return {picture}; }
    std::optional<std::string> SavePicture(const std::string&) override { return std::nullopt; }
    std::optional<std::string> OpenColourFile() override { return std::nullopt; }
    std::optional<std::string> SaveColourFile() override { return std::nullopt; }

private:
    void Complain(const std::string& text) {
        asked = true;
        std::fprintf(stderr, "screenshots: the window asked: %s\n", text.c_str());
    }
};

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kSky{120, 180, 230}, kSun{250, 210, 40}, kHill{60, 150, 70}, kHouse{190, 60, 50};

// A small drawing on a noisy background: the shapes' colours are the ones kept.
Bitmap Drawing(int width, int height) {
    Bitmap picture =
        Bitmap::CreateBlack(width, height, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
    std::uint32_t state = 3;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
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
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: rindel-screenshots FOLDER\n");
        return 2;
    }
    ui::ApplyRindelStyle(app);
    QTemporaryDir work;
    Script script;
    script.picture = work.filePath("picture.bmp").toStdString();
    Drawing(200, 150).WriteBmpFile(script.picture);

    ui::TMain1 main1(script, script);
    main1.show();
    main1.N2Click();
    SpecifiedColorTable& table = main1.Table();
    const Colour kept[] = {kSky, kSun, kHill, kHouse};
    table.SetRowCount(5);
    for (int i = 0; i < 4; ++i) {
        table.SetCell(0, i + 1, std::to_string(kept[i].r));
        table.SetCell(1, i + 1, std::to_string(kept[i].g));
        table.SetCell(2, i + 1, std::to_string(kept[i].b));
    }
    main1.StrGrid1->Refresh();
    main1.Btn1Click();
    main1.resize(760, 560);
    QApplication::processEvents();

    const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath("main-window.png");
    if (script.asked || !main1.grab().save(out)) {
        std::fprintf(stderr, "screenshots: could not write %s\n", out.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", out.toLocal8Bit().constData());
    return 0;
}
