#pragma once

#include "core/Bitmap.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"
#include "ui/platform/ChildDeleter.h"

#include <QDialog>
#include <QPoint>
#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

    explicit TSubMain1(Prompts& prompts, QWidget* parent = nullptr);
    ~TSubMain1() override;

    // What the next showing starts from: the main window's working picture, its
    // table and its near-colour settings, handed in just before the window is shown.
    // The marks show every pixel those settings keep, so that what is applied is
    // what the main window's execution will keep.
    void StartFrom(const Bitmap& workPicture, const SpecifiedColorTable& table,
                   const NearOptions& near = {});
    void SetApply(ApplyTable apply);
    // Called by the main window after the window has closed.
    void SetImage(const Bitmap& picture);

    SpecifiedColorTable& Table() { return m_table; }

    // The working copy of the main window's WorkBmp with the marks painted so far,
    // at the picture's own size; empty while the window is hidden.
    Bitmap PickBmp;
    // The zoom of Image1: 1, 2, 4 or 8.
    std::int32_t ZoomFactor = 1;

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

public slots:
    // The controls' handlers, each named for what it does, with the control it serves.
    void FormShow();
    void FormClose();
    void OnPictureClicked(Qt::MouseButton button, int x, int y); // Image1
    void OnZoomIn();                                             // Button1
    void OnZoomOut();                                            // Button2
    void OnStepBack();                                           // Button3
    void OnBackToStart();                                        // Button4
    void OnApply();                                              // Button5
    void OnFitWhole();                                           // BtnZentai

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void Redraw();
    void Redraw(QPoint offset, bool fit);
    // Marks every pixel the picks do not keep with fill, starting from the picture
    // handed in when fromStart, else from the marks made so far.
    void Mark(Rgb fill, bool fromStart);
    void ShowZoomFactor();
    // Ctrl+wheel: zoom steps as the buttons take them, the pixel under the mouse kept.
    void WheelZoom(int steps, QPointF at);
    // The two zoom buttons differ only in their factor and their limit.
    const CompiledTable& CompiledPicks();
    void ZoomPicture(double factor, std::optional<std::string> (*refusal)(double));

    Prompts& m_prompts;
    ApplyTable m_apply;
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
