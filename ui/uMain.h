#pragma once

#include "core/Bitmap.h"
#include "core/NearColours.h"
#include "core/PaintRecipe.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"
#include "formats/PictureFile.h"
#include "runners/BatchCheck.h"
#include "runners/BatchFill.h"
#include "ui/document/Document.h"
#include "ui/platform/BusyScope.h"
#include "ui/platform/ChildDeleter.h"
#include "ui/platform/ZoomLevels.h"

#include <QMainWindow>
#include <QPoint>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPointF;
class QPushButton;
class QSplitter;
class QTimer;

namespace rindel::ui {

class BatchFileList;
class FileDialogs;
class GuideWindow;
class ImageView;
class Prompts;
class TableGrid;
class TSubMain1;
class TfVarsion;

// The main window: it shows the working state of the whole run, which its Document
// holds, and each control event has one handler that forwards the user's act to the
// document or the core and shows the result.
class TMain1 : public QMainWindow {
    Q_OBJECT
public:
    TMain1(Prompts& prompts, FileDialogs& dialogs, QWidget* parent = nullptr);
    ~TMain1() override;

    // The two secondary windows are created after this one and live as long.
    void SetWindows(TSubMain1& subMain1, TfVarsion& fVarsion);

    SpecifiedColorTable& Table() { return m_doc.Table(); }
    // The status bar's one text.
    QString StatusText() const;

    // The working state, for reading only: the commands alone change it.
    const Document& Doc() const { return m_doc; }
    const std::string& FilePath() const { return m_doc.FilePath(); }
    const std::vector<std::string>& FileList() const { return m_doc.FileList(); }
    const Bitmap& WorkBmp() const { return m_doc.WorkBmp(); }
    // What the near-colour controls say, as both executions and the picking window use it.
    NearOptions NearSettings() const;
    // What an execution with fill does, by the controls of the moment.
    PaintRecipe RecipeFor(Rgb fill) const;
    // Opens pictures as the load command does with the files chosen: one in Normal
    // mode, several in Batch mode, a failure shown in the error box. The command line
    // and dropped files come here too; an empty list changes nothing.
    void OpenPictureFiles(const std::vector<std::string>& files);
    // F1 shows the first of these places that exists in the guide window; GuidePlaces()
    // unless a test gives others.
    void SetGuidePlaces(std::vector<std::string> guidePlaces);
    // The guide's window, made the first time the guide is shown.
    GuideWindow* Guide() const { return m_guide; }
    // The before pane's share of the panes' width, once the user moved the divider (or
    // as a run before left it): kept as the window grows, shrinks or is maximised.
    // Without one a maximised window shares the width evenly.
    void SetPaneShare(std::optional<double> share);
    std::optional<double> PaneShare() const { return m_paneShare; }
    // How the loads and the batch read a picture file: ReadPicture unless a test holds
    // a file. A close may leave a load's read running past the window, so the reader
    // must own all it uses.
    void SetPictureReader(PictureReader reader);

    // Controls, named as the window has always named them.
    QLineEdit* eRed = nullptr;
    QLineEdit* eGreen = nullptr;
    QLineEdit* eBlue = nullptr;
    QPushButton* Btn1 = nullptr;           // 実　行
    QPushButton* BtnRenZikkou = nullptr;   // 連続実行
    QPushButton* BtnTyuusi = nullptr;      // 中止, in 連続実行's place while a batch runs
    QPushButton* Button1 = nullptr;        // 指定色選択
    QPushButton* Button2 = nullptr;        // 行追加
    QPushButton* Button3 = nullptr;        // やり直し
    QPushButton* Button4 = nullptr;        // 指定色保存
    QPushButton* Button5 = nullptr;        // 指定色読込
    QPushButton* Button6 = nullptr;        // 行削除
    QPushButton* Button7 = nullptr;        // 拡大
    QPushButton* Button8 = nullptr;        // 縮小
    QPushButton* Button9 = nullptr;        // 再読込
    QPushButton* BtnZentai = nullptr;      // 全体表示
    QLabel* LblZoom = nullptr;             // the after pane's zoom, "×1" to "×8"
    QPushButton* BtnSave = nullptr;        // 上書き保存
    QPushButton* BtnGridSyokika = nullptr; // 行列初期化
    QCheckBox* ChkBoxBU = nullptr;         // バックアップ有
    QLabel* LblTolerance = nullptr;        // 許容差
    QDoubleSpinBox* SeTolerance = nullptr; // the tolerance, 0 to 442
    QComboBox* CbMetric = nullptr;         // RGB, チャンネル, CIEDE2000
    QCheckBox* ChkBoxSnap = nullptr;       // 近い色に揃える
    QCheckBox* ChkBoxEdges = nullptr;      // 境界は隣の指定色に揃える
    QCheckBox* ChkBoxLive = nullptr;    // 変更をすぐ反映: a change executes again by itself
    TableGrid* StrGrid1 = nullptr;      // the table of the colours to keep
    ImageView* Image1 = nullptr;        // 変更前
    ImageView* Image2 = nullptr;        // 変更後
    QSplitter* Splitter1 = nullptr;     // between 変更前 and 変更後
    BatchFileList* ListView1 = nullptr; // the batch's files, under the panes in Batch mode
    QSplitter* Splitter2 = nullptr;     // between the panes and ListView1
    QAction* N2 = nullptr;              // ファイル → 読込
    QAction* N3 = nullptr;              // ファイル → 別名保存
    QAction* N4 = nullptr;              // ファイル → 閉じる
    QAction* N6 = nullptr;              // ヘルプ → バージョン
    QAction* N7 = nullptr;              // ヘルプ → 使い方ガイド
    QAction* ActUndo = nullptr;  // 編集 → 元に戻す (not やり直し, which is Button3)
    QAction* ActRedo = nullptr;  // 編集 → 繰り返す
    QTimer* TmrNotice = nullptr; // ends the saved notice in the status bar
    QTimer* TmrLive = nullptr;   // waits for a pause in the changes to execute

public slots:
    // One handler per control event, named after the control and the event; each
    // says which control it serves and what it does.
    void Btn1Click();           // 実　行: the fill, shown in 変更後
    void Button1Click();        // 指定色選択: the colour picking window
    void Button2Click();        // 行追加: a row at the table's end
    void Button3Click();        // やり直し: back to the picture as loaded
    void Button4Click();        // 指定色保存: the table to a colour file
    void Button5Click();        // 指定色読込: the table from a colour file
    void Button6Click();        // 行削除: the selected rows, else the last
    void Button7Click();        // 拡大: 変更後 zoomed in a step
    void Button8Click();        // 縮小: 変更後 zoomed out a step
    void Button9Click();        // 再読込: the picture read again
    void BtnSaveClick();        // 上書き保存: the picture written over its file
    void BtnRenZikkouClick();   // 連続実行: every listed file filled and written over
    void BtnGridSyokikaClick(); // 行列初期化: the table as at start
    void BtnZentaiClick();      // 全体表示: the whole picture fitted
    void N2Click();             // ファイル → 読込: pictures opened
    void N3Click();             // ファイル → 別名保存: the picture saved as
    void N4Click();             // ファイル → 閉じる: the program ended, once asked
    void N6Click();             // ヘルプ → バージョン: the version window
    void N7Click();             // ヘルプ → 使い方ガイド: the guide
    void ActUndoClick();        // 編集 → 元に戻す: the last step undone
    void ActRedoClick();        // 編集 → 繰り返す: the step undone done again

protected:
    // The one place a secondary window is shown modally; tests replace it so that
    // no test ever enters a modal loop.
    virtual void ShowModal(QDialog& dialog);

    void closeEvent(QCloseEvent* event) override;
    // The panes' sizes follow the splitter's own resizes.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void BuildControls();
    QWidget* BuildTopBand(QWidget* parent);
    QWidget* BuildStrip(QWidget* parent);
    QWidget* BuildPanel(QWidget* parent);
    void BuildNearControls(QWidget* panel);
    QWidget* BuildPictures(QWidget* parent);
    // The panes over the batch's list of files.
    QWidget* BuildPicturesAndList(QWidget* parent);
    void BuildStatusBar();
    void BuildMenu();
    // Enables or disables the controls a batch run must keep the user off.
    void LockControls(bool enabled);
    // Ctrl+Q, which asks before the close, while a command keeps other input out.
    CloseKey CloseByKey();
    void SwitchMode(RunMode mode);
    // The checks both executions open with (a picture, the fill texts, the table),
    // each showing its message; the fill colour when all pass.
    std::optional<Rgb> CheckedFillColor();
    // After an act on the table or the fill colour: the grid, the edit menu and the
    // live result follow.
    void Changed();
    // The edit menu's entries as undo and redo can go.
    void UpdateEditActions();
    // A change after an execution executes again, once the changes pause.
    void ScheduleLive();
    // The execution a change asked for: silent (a problem waits in the status bar for
    // the user to mend it), no step of undo of its own, and run here and now, so that
    // keys typed meanwhile wait rather than being dropped.
    void ExecuteLive();
    // The document's table, fill texts and result in the controls and panes, after
    // undo or redo.
    void ShowState();
    // The two zoom buttons differ only in their factor and their limit.
    void ZoomAfterPicture(double factor, std::optional<std::string> (*refusal)(double));
    // Ctrl+wheel over a pane: a level up or down per notch (1/16 to 32), from the scale
    // as drawn; the picture point under the mouse kept where it is in the after pane.
    void WheelZoom(ImageView& pane, int steps, QPointF at);
    // +, -, Ctrl+0 and Ctrl+1, about the middle of the after pane; false when the key
    // is none of them or there is no picture.
    bool ZoomByKey(ZoomKey key);
    // The before and after panes show the same part of the picture.
    void FollowScroll(const ImageView& from, ImageView& to);
    void ShowPixel(const ImageView& pane, int x, int y);
    // The document's mode text; a picture whose file ended early is told of in the
    // status bar for as long as it is shown, in its place.
    void ShowModeText();
    // "cat.png を保存しました" for a while, then the mode text again.
    void ShowSaved(const std::string& path);
    // A notice of the status bar's for a while, then the mode text again.
    void ShowNotice(const std::string& notice);
    // Where the after pane was looking, so that a picture put in its place shows there.
    struct AfterView {
        double Zoom = 1;
        bool Fit = false;
        QPoint Offset;
    };
    AfterView SavedAfterView() const;
    void ShowAfter(const Bitmap& picture, const AfterView& view);
    // Reads the picture that is to replace the one shown, as both load commands do. The
    // last execution's result is let go meanwhile, so that a huge picture read over a
    // huge one and its result is held twice, not three times; should the read fail, the
    // result is made again from the picture before and the window is as it was.
    PictureRead ReadReplacement(const std::string& path);
    // The document's new picture, read well, in both panes.
    void ShowRead();
    // The batch's files listed, as their headers show them now.
    void ListFiles(const std::vector<std::string>& files,
                   const std::vector<BatchFileCheck>& checks);
    // The file of the list's row in the panes, read as a load in Batch mode reads its
    // first file; not while a batch runs.
    void ShowListedFile(std::size_t row);
    // Before a batch writes anything: every file looked at from its headers, and the
    // files it cannot write back told in one box. The files to do, by their places in
    // FileList; none when the user stops there or nothing can be done.
    std::vector<std::size_t> FilesToDo(bool backup);

    Prompts& m_prompts;
    FileDialogs& m_dialogs;
    GuideWindow* m_guide = nullptr;
    std::vector<std::string> m_guidePlaces;
    PictureReader m_readPicture;
    // Declared before the grid, which edits its table in place.
    Document m_doc;
    TSubMain1* m_subMain1 = nullptr;
    TfVarsion* m_fVarsion = nullptr;
    QLabel* m_statusText = nullptr;
    bool m_following = false;
    std::optional<double> m_paneShare;
    // Lays the panes out by m_paneShare, or evenly when maximised without one.
    void ArrangePanes();
    bool m_batchRunning = false;
    // Set while the controls are being set from the document, whose acts they are not.
    bool m_showingState = false;
    // Declared after m_doc, so the grid goes before the table it reads.
    ChildDeleter<TableGrid> m_gridFirst{StrGrid1};
};

} // namespace rindel::ui
