#pragma once

#include "ScriptedPrompts.h"

#include "core/Bitmap.h"
#include "core/Rgb.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui::test {

// The colours the window tests paint their pictures with.
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

// What the near-colour controls are set to; the defaults are the window's own.
struct NearSetting {
    double Tolerance = 0;
    const char* Metric = "RGB"; // the drop-down's text
    bool Snap = false;
    bool Edges = false;
};

// Set as the user would: through the controls, the edges box after the snap box.
inline void SetNear(TMain1& main, const NearSetting& setting) {
    main.SeTolerance->setValue(setting.Tolerance);
    const int metric = main.CbMetric->findText(QString::fromUtf8(setting.Metric));
    ASSERT_GE(metric, 0) << setting.Metric;
    main.CbMetric->setCurrentIndex(metric);
    main.ChkBoxSnap->setChecked(setting.Snap);
    main.ChkBoxEdges->setChecked(setting.Edges);
}

// The picture in the main window's panes and document as a load puts it there, read
// from no file.
inline void ShowLoaded(TMain1& main, const Bitmap& picture) {
    main.SetPictureReader([picture](const std::string&) {
        PictureRead read;
        read.Picture = picture;
        return read;
    });
    main.OpenPictureFiles({"picture.bmp"});
    main.SetPictureReader(&ReadPicture);
}

// A main window answered from a script, with its commands called by what they do
// rather than by the window's numbered control names.
template <typename Window = TMain1> class MainWindowFixture : public ::testing::Test {
protected:
    // The strip and the button panel.
    void Execute() { main.Btn1->click(); }
    void RunBatch() { main.BtnRenZikkou->click(); }
    void Reset() { main.Button3->click(); }
    void OpenPicking() { main.Button1->click(); }
    void Reload() { main.Button9->click(); }
    void Overwrite() { main.BtnSave->click(); }
    void AddRow() { main.Button2->click(); }
    void DeleteRow() { main.Button6->click(); }
    void ClearTable() { main.BtnGridSyokika->click(); }
    void LoadColours() { main.Button5->click(); }
    void SaveColours() { main.Button4->click(); }
    void ZoomIn() { main.Button7->click(); }
    void ZoomOut() { main.Button8->click(); }
    // The menu.
    void OpenPictures() { main.N2->trigger(); }
    void SaveAs() { main.N3->trigger(); }
    void CloseCommand() { main.N4->trigger(); }
    void ShowVersion() { main.N6->trigger(); }

    void SetTable(const std::vector<rindel::test::TableRow>& rows) {
        main.Table() = rindel::test::MakeTable(rows);
        main.StrGrid1->Refresh();
    }
    void SetFill(const char* red, const char* green, const char* blue) {
        main.eRed->setText(QString::fromUtf8(red));
        main.eGreen->setText(QString::fromUtf8(green));
        main.eBlue->setText(QString::fromUtf8(blue));
    }
    std::string Status() const { return main.StatusText().toStdString(); }

    ScriptedPrompts prompts;
    Window main{prompts, prompts};
};

} // namespace rindel::ui::test
