#pragma once

#include "core/Bitmap.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"
#include "ui/platform/ChildDeleter.h"
#include "ui/platform/NearControls.h"
#include "ui/platform/ZoomLevels.h"

#include <QDialog>
#include <QPoint>
#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rindel::ui {

class ImageView;
class Prompts;
class TableGrid;

// The colour picking window, shown modally by the main window and reused: each
// showing starts from the working picture and table the main window hands it, and
// the user's picks are marked at once in a working copy of the picture.
class TSubMain1 : public QDialog {
    Q_OBJECT
public:
    // Takes the picked table where "適用" sends it.
    using ApplyTable = std::function<void(const SpecifiedColorTable&)>;
    // Told the near-colour settings the user set here, which are the main window's too.
    using NearChanged = std::function<void(const NearOptions&)>;

    explicit TSubMain1(Prompts& prompts, QWidget* parent = nullptr);
    ~TSubMain1() override;

    // What the next showing starts from: the main window's working picture, its
    // table and its near-colour settings, handed in just before the window is shown.
    // The marks show every pixel those settings keep, so that what is applied is
    // what the main window's execution will keep; the table's colours are marked as
    // the window opens.
    void StartFrom(const Bitmap& workPicture, const SpecifiedColorTable& table,
                   const NearOptions& near = {});
    void SetApply(ApplyTable apply);
    void SetNearChanged(NearChanged changed);
    // The settings as the controls show them.
    NearOptions NearSettings() const;
    // The status line's text: the readout of the pixel under the mouse.
    QString StatusText() const;
    // Called by the main window after the window has closed.
    void SetImage(const Bitmap& picture);

    SpecifiedColorTable& Table() { return m_table; }

    // The working copy of the main window's WorkBmp with the marks painted so far,
    // at the picture's own size; empty while the window is hidden.
    Bitmap PickBmp;
    // The zoom of Image1: 1, 2, 4 or 8.
    double ZoomFactor = 1;

    ImageView* Image1 = nullptr; // the picture with its marks, zoomed
    QWidget* Panel1 = nullptr;   // the fill edits, the buttons and the table
    QLineEdit* eRed = nullptr;
    QLineEdit* eGreen = nullptr;
    QLineEdit* eBlue = nullptr;
    QPushButton* Button1 = nullptr;   // 拡大
    QPushButton* Button2 = nullptr;   // 縮小
    QPushButton* Button3 = nullptr;   // 前画像
    QPushButton* Button4 = nullptr;   // 初期画像
    QPushButton* Button5 = nullptr;   // 適用
    QPushButton* BtnZentai = nullptr; // 全体表示
    QLabel* Label1 = nullptr;         // the zoom, "×1" to "×8"
    TableGrid* StrGrid1 = nullptr;    // the picked colours
    // The main window's near-colour settings, shown and changed here too.
    QLabel* LblTolerance = nullptr;        // 許容差
    QDoubleSpinBox* SeTolerance = nullptr; // the tolerance, 0 to 442
    QComboBox* CbMetric = nullptr;         // RGB, チャンネル, CIEDE2000
    QCheckBox* ChkBoxSnap = nullptr;       // 近い色に揃える
    QCheckBox* ChkBoxEdges = nullptr;      // 境界は隣の指定色に揃える

public slots:
    // One handler per control event, named after the control and the event; each
    // says which control it serves and what it does.
    void FormShow();
    void FormClose();
    // A click on the picture: a colour picked or dropped.
    void Image1MouseDown(Qt::MouseButton button, int x, int y);
    void Button1Click();   // 拡大: the picture zoomed in a step
    void Button2Click();   // 縮小: the picture zoomed out a step
    void Button3Click();   // 前画像: the last pick undone
    void Button4Click();   // 初期画像: every pick undone
    void Button5Click();   // 適用: the picks handed to the main window's table
    void BtnZentaiClick(); // 全体表示: the whole picture fitted

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The close box with picks the main table has not taken asks whether to apply them.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void Redraw();
    void Redraw(QPoint offset, bool fit);
    // Marks every pixel the picks do not keep with fill, starting from the picture
    // handed in when fromStart, else from the marks made so far.
    void Mark(Rgb fill, bool fromStart);
    void ShowZoomFactor();
    // The near-colour settings changed here: the main window is told and the marks are
    // made again at once.
    void NearControlsChanged();
    // Marks every kept pixel from the picture handed in, when the fill and the table
    // convert; else the marks stay as they are (a click or 前画像 tells why).
    void MarkAgain();
    // The picture's own pixel under the mouse and, if the picks keep it, which colour.
    void ShowPixel(int x, int y);
    // The picks' colours; none when a cell does not convert.
    const std::vector<Rgb>* KeptColours();
    // The kept colour nearest to colour among those within the tolerance, if any.
    std::optional<Rgb> KeptColourOf(Rgb colour);
    // Ctrl+wheel: a level up or down per notch (1/16 to 32), from the scale as drawn;
    // the pixel under the mouse kept. At a limit the status line says why.
    void WheelZoom(int steps, QPointF at);
    // +, -, Ctrl+0 and Ctrl+1, about the middle of the picture.
    bool ZoomByKey(ZoomKey key);
    // The two zoom buttons differ only in their factor and their limit.
    const CompiledTable& CompiledPicks();
    void ZoomPicture(double factor, std::optional<std::string> (*refusal)(double));

    Prompts& m_prompts;
    ApplyTable m_apply;
    NearChanged m_nearChanged;
    // The table as the main window holds it: handed in, or applied since.
    SpecifiedColorTable m_applied;
    // Closed by 適用's second question, which has asked already.
    bool m_closingByApply = false;
    QLabel* m_statusText = nullptr;
    // What the main window handed in; the picture is let go when the window closes.
    Bitmap m_workBmp;
    SpecifiedColorTable m_startTable;
    NearOptions m_near;
    SpecifiedColorTable m_table;
    // m_table compiled once while the window is open, the rows picked appended to it,
    // with the table it stands for: any other change of m_table compiles it anew.
    std::optional<CompiledTable> m_compiled;
    SpecifiedColorTable m_compiledFrom;
    // Declared after m_table, so the grid goes before the table it reads.
    ChildDeleter<TableGrid> m_gridFirst{StrGrid1};
};

} // namespace rindel::ui
