#include "ui/uMain.h"

#include "core/Checks.h"
#include "core/ColourText.h"
#include "core/CompiledTable.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "files/ColourFile.h"
#include "formats/Backup.h"
#include "formats/FileNames.h"
#include "formats/FormatTable.h"
#include "formats/PictureColours.h"
#include "formats/PictureFile.h"
#include "runners/BatchCheck.h"
#include "runners/BatchFill.h"
#include "ui/Zoom.h"
#include "ui/document/BatchProgress.h"
#include "ui/platform/BatchFileList.h"
#include "ui/platform/BusyScope.h"
#include "ui/platform/Command.h"
#include "ui/platform/Controls.h"
#include "ui/platform/FileDialogs.h"
#include "ui/platform/FillSwatch.h"
#include "ui/platform/GuidePlaces.h"
#include "ui/platform/GuideWindow.h"
#include "ui/platform/ImageScroller.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/LongWork.h"
#include "ui/platform/NearControls.h"
#include "ui/platform/Prompts.h"
#include "ui/platform/TableGrid.h"
#include "ui/platform/WindowPlace.h"
#include "ui/platform/ZoomLevels.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace rindel::ui {

namespace {

// Long enough to read a file name, short enough not to stand for the mode.
constexpr int kNoticeMilliseconds = 4000;
// A pause in typing or in turning the tolerance's arrows; short enough that the result
// follows the change at once.
constexpr int kLiveDelayMilliseconds = 40;

// A table of colours is text of a few kilobytes; the bound keeps a huge file chosen
// by mistake from taking the memory. rindel-cli's is the same.
constexpr std::uint64_t kMaxColourFileBytes = std::uint64_t{64} << 20;

// A focused button takes Enter itself; elsewhere Enter goes to the default button.
const ButtonStyle kButton{{75, 25}, true};

// The button panel's grid, row by row, so that Tab walks it as it reads.
struct PanelButton {
    QPushButton* TMain1::*Field;
    void (TMain1::*Click)();
    const char* Name;
    const char* Text;
    const char* Hint;
    int Column;
    int Row;
};

const int kPanelColumns[] = {8, 88, 168};
const int kPanelRows[] = {8, 40, 72, 104};
// Under the buttons: the tolerance with its metric, then the two snapping boxes.
const int kNearRows[] = {136, 164, 188};
const int kPanelHeight = 214;
const int kStripHeight = 40;
// The table shows at least this many rows whole, whatever the font makes of a row.
const int kTableRows = 6;
// Wide enough for the table's three columns beside the button panel and both panes
// at a useful size; on a smaller screen the window takes what the screen has.
const QSize kDefaultSize(760, 600);
const int kMinWidth = 550;
// A pane's title and a strip of its picture.
const int kPictureMinHeight = 96;

const PanelButton kPanelButtons[] = {
    {&TMain1::Button1, &TMain1::Button1Click, "Button1", "指定色選択",
     "残す色を指定するサブ画面へ移動します。", 0, 0},
    {&TMain1::Button9, &TMain1::Button9Click, "Button9", "再読込", "再度画像を読み込みます。", 1,
     0},
    {&TMain1::BtnSave, &TMain1::BtnSaveClick, "BtnSave", "上書き保存",
     "現在開いているファイルへ上書きします。", 2, 0},
    {&TMain1::Button2, &TMain1::Button2Click, "Button2", "行追加", "左の表に一行追加します。", 0,
     1},
    {&TMain1::Button6, &TMain1::Button6Click, "Button6", "行削除", "左の表から一行削除します。", 1,
     1},
    {&TMain1::BtnGridSyokika, &TMain1::BtnGridSyokikaClick, "BtnGridSyokika", "行列初期化",
     "左の表を初期状態へ戻します。", 2, 1},
    {&TMain1::Button5, &TMain1::Button5Click, "Button5", "指定色読込",
     "指定色保存で保存したファイルを読み込みます。", 0, 2},
    {&TMain1::Button7, &TMain1::Button7Click, "Button7", "拡大",
     "1倍、2倍、4倍、8倍まで変化します。", 1, 2},
    {&TMain1::Button4, &TMain1::Button4Click, "Button4", "指定色保存",
     "左の表の内容をファイルへ出力します。", 0, 3},
    {&TMain1::Button8, &TMain1::Button8Click, "Button8", "縮小",
     "1倍、2倍、4倍、8倍まで変化します。", 1, 3},
    {&TMain1::BtnZentai, &TMain1::BtnZentaiClick, "BtnZentai", "全体表示",
     "画像全体を表示欄に収めて表示します。拡大・縮小で元の倍率に戻ります。", 2, 3},
};

// Right of the last column, on the zoom buttons' rows.
const int kZoomLabelLeft = 248;

// A picture pane: its centred title over the view.
QWidget* MakePane(QWidget* parent, const char* title, ImageView*& view, const char* viewName) {
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(Text(title), pane);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    view = new ImageView;
    view->setObjectName(Text(viewName));
    layout->addWidget(new ImageScroller(view, pane), 1);
    return pane;
}

// The local files among what is dragged over the window, in the order given; other
// programs' links and texts are not pictures Rindel can open.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

// Laid out and painted now, so nothing of it is left for later, when the controls may
// be unlocked; a label whose painting waited for this is painted from now on.
void PaintNow(QLabel& label, const std::string& text) {
    label.setUpdatesEnabled(true);
    label.setText(Text(text));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    label.repaint();
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The window's undo keys reach the window also from an edit box, which would take them
// for its own undo of its text.
class UndoKeysToWindow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QKeySequence pressed(key->keyCombination());
            for (const QKeySequence& undoKey : kUndoKeys)
                if (pressed == undoKey) {
                    event->ignore();
                    return true;
                }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static inline const QKeySequence kUndoKeys[] = {QKeySequence(Qt::CTRL | Qt::Key_Z),
                                                    QKeySequence(Qt::CTRL | Qt::Key_Y),
                                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)};
};

bool SamePixels(const Bitmap& a, const Bitmap& b) {
    return std::as_const(a).ImageData() == std::as_const(b).ImageData();
}

} // namespace

TMain1::TMain1(Prompts& prompts, FileDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_prompts(prompts), m_dialogs(dialogs), m_guidePlaces(GuidePlaces()),
      m_readPicture(&ReadPicture) {
    BuildControls();
    FormCreate();
}

TMain1::~TMain1() = default;

void TMain1::BuildControls() {
    setObjectName("Main1");
    setWindowTitle(Text(Msg::MainTitle()));
    setAcceptDrops(true);
    TmrLive = new QTimer(this);
    TmrLive->setObjectName("TmrLive");
    TmrLive->setSingleShot(true);
    TmrLive->setInterval(kLiveDelayMilliseconds);
    connect(TmrLive, &QTimer::timeout, this, &TMain1::ExecuteLive);
    // The height below which nothing fits is the layout's: the band of controls, at
    // least kPictureMinHeight of the panes, the menu and the status bar.
    setMinimumWidth(kMinWidth);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(BuildTopBand(central));
    column->addWidget(BuildPicturesAndList(central), 1);
    setCentralWidget(central);

    BuildStatusBar();
    BuildMenu();
    PlaceOnScreen(*this, kDefaultSize);
}

// The fill colour strip over the table and the button panel.
QWidget* TMain1::BuildTopBand(QWidget* parent) {
    auto* topBand = new QWidget(parent);
    auto* topColumn = new QVBoxLayout(topBand);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    topColumn->addWidget(BuildStrip(topBand));

    auto* tableRow = new QHBoxLayout;
    tableRow->setContentsMargins(0, 0, 0, 0);
    tableRow->setSpacing(0);
    StrGrid1 = new TableGrid(m_doc.Table(), true, topBand);
    StrGrid1->setObjectName("StrGrid1");
    StrGrid1->Model().SetCellEdit([this](int col, int row, std::string text) {
        m_doc.EditCell(col, row, std::move(text));
        UpdateEditActions();
        ScheduleLive();
    });
    // The three columns share the table's width, so that all three show at any width.
    StrGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableRow->addWidget(StrGrid1, 1);
    tableRow->addWidget(BuildPanel(topBand));
    topColumn->addLayout(tableRow, 1);
    const int tableHeight = StrGrid1->horizontalHeader()->sizeHint().height() +
                            kTableRows * StrGrid1->verticalHeader()->defaultSectionSize() +
                            2 * StrGrid1->frameWidth();
    topBand->setFixedHeight(kStripHeight + std::max(kPanelHeight, tableHeight));
    return topBand;
}

QWidget* TMain1::BuildStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    strip->setFixedHeight(kStripHeight);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(8, 0, 8, 0);
    auto addComponent = [&](const char* caption, const char* name, const char* text,
                            const char* hint) {
        stripRow->addWidget(new QLabel(Text(caption), strip));
        QLineEdit* edit = MakeEdit(strip, name, text, hint);
        edit->setFixedWidth(33);
        stripRow->addWidget(edit);
        return edit;
    };
    const FillTexts& fill = m_doc.Fill();
    eRed = addComponent("任意色で塗り潰し：R", "eRed", fill.Red.c_str(),
                        "R値:0～255の値を指定してください。");
    eGreen = addComponent("G", "eGreen", fill.Green.c_str(), "G値:0～255の値を指定してください。");
    eBlue = addComponent("B", "eBlue", fill.Blue.c_str(), "B値:0～255の値を指定してください。");
    auto* undoKeys = new UndoKeysToWindow(this);
    QLineEdit* const edits[] = {eRed, eGreen, eBlue};
    for (int component = 0; component < 3; ++component) {
        edits[component]->installEventFilter(undoKeys);
        connect(edits[component], &QLineEdit::textChanged, this,
                [this, component](const QString& text) {
                    if (m_showingState)
                        return;
                    m_doc.EditFill(component, text.toStdString());
                    UpdateEditActions();
                    ScheduleLive();
                });
    }
    stripRow->addWidget(new FillSwatch(*eRed, *eGreen, *eBlue, strip));
    stripRow->addStretch(1);

    Button3 = MakeButton(strip, kButton, "Button3", "やり直し", "元の画像に戻ります。");
    stripRow->addWidget(Button3);
    // Only one of the two is visible at a time, so they share one place.
    Btn1 = MakeButton(strip, kButton, "Btn1", "実　行",
                      "左の表に指定した色以外を任意色で塗りつぶします。");
    Btn1->setDefault(true);
    stripRow->addWidget(Btn1);
    BtnRenZikkou = MakeButton(strip, kButton, "BtnRenZikkou", "連続実行",
                              "連続で実行します。※これは自動で上書き保存されます。");
    BtnRenZikkou->setVisible(false);
    stripRow->addWidget(BtnRenZikkou);
    BtnTyuusi =
        MakeButton(strip, kButton, "BtnTyuusi", "中止",
                   "連続実行を中止します。※書き込み中のファイルは最後まで書いてから止まります。");
    BtnTyuusi->setVisible(false);
    stripRow->addWidget(BtnTyuusi);

    connect(Button3, &QPushButton::clicked, this, &TMain1::Button3Click);
    connect(Btn1, &QPushButton::clicked, this, &TMain1::Btn1Click);
    connect(BtnRenZikkou, &QPushButton::clicked, this, &TMain1::BtnRenZikkouClick);
    return strip;
}

QWidget* TMain1::BuildPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName("Panel1");
    panel->setFixedWidth(309);
    for (const PanelButton& entry : kPanelButtons) {
        QPushButton* button = MakeButton(panel, kButton, entry.Name, entry.Text, entry.Hint);
        button->move(kPanelColumns[entry.Column], kPanelRows[entry.Row]);
        connect(button, &QPushButton::clicked, this, entry.Click);
        this->*entry.Field = button;
    }
    ChkBoxBU = MakeCheckBox(panel, "ChkBoxBU", "バックアップ有",
                            "チェックを入れることで、バックアップを作成します。");
    ChkBoxBU->move(kPanelColumns[2], 76);
    ChkBoxBU->adjustSize();
    LblZoom = new QLabel(Text("×1"), panel);
    LblZoom->setObjectName("LblZoom");
    LblZoom->setGeometry(QRect(QPoint(kZoomLabelLeft, kPanelRows[3]),
                               QSize(panel->width() - kZoomLabelLeft, kButton.Size.height())));
    BuildNearControls(panel);

    // Tab walks the panel as it reads, row by row.
    QWidget* const reading[] = {Button1,     Button9,        BtnSave,    Button2,
                                Button6,     BtnGridSyokika, Button5,    Button7,
                                ChkBoxBU,    Button4,        Button8,    BtnZentai,
                                SeTolerance, CbMetric,       ChkBoxSnap, ChkBoxEdges};
    for (std::size_t i = 1; i < std::size(reading); ++i)
        setTabOrder(reading[i - 1], reading[i]);
    return panel;
}

void TMain1::BuildNearControls(QWidget* panel) {
    const int rowHeight = kButton.Size.height();
    const NearControls near = MakeNearControls(panel);
    LblTolerance = near.Label;
    SeTolerance = near.Tolerance;
    CbMetric = near.Metric;
    ChkBoxSnap = near.Snap;
    ChkBoxEdges = near.Edges;
    LblTolerance->setGeometry(kPanelColumns[0], kNearRows[0], kButton.Size.width() - 4, rowHeight);
    SeTolerance->setGeometry(kPanelColumns[1], kNearRows[0], kButton.Size.width(), rowHeight);
    CbMetric->setGeometry(kPanelColumns[2], kNearRows[0], 110, rowHeight);
    ChkBoxSnap->move(kPanelColumns[0], kNearRows[1]);
    ChkBoxSnap->adjustSize();
    // Indented: it refines the box above and works only with it.
    ChkBoxEdges->move(kPanelColumns[0] + 16, kNearRows[2]);
    ChkBoxEdges->adjustSize();

    connect(SeTolerance, &QDoubleSpinBox::valueChanged, this, &TMain1::ScheduleLive);
    connect(CbMetric, &QComboBox::currentIndexChanged, this, &TMain1::ScheduleLive);
    connect(ChkBoxSnap, &QCheckBox::toggled, this, &TMain1::ScheduleLive);
    connect(ChkBoxEdges, &QCheckBox::toggled, this, &TMain1::ScheduleLive);
}

// Before on the left, after on the right, a splitter between.
QWidget* TMain1::BuildPictures(QWidget* parent) {
    Splitter1 = new QSplitter(Qt::Horizontal, parent);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setMinimumHeight(kPictureMinHeight);
    Splitter1->addWidget(MakePane(Splitter1, "変更前", Image1, "Image1"));
    Splitter1->addWidget(MakePane(Splitter1, "変更後", Image2, "Image2"));
    // Growing the window widens the after pane; the before pane keeps its width.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({280, kDefaultSize.width() - 280});
    Splitter1->installEventFilter(this);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = Splitter1->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (total > 0)
            m_paneShare = static_cast<double>(sizes.value(0)) / total;
    });

    // Both panes show one scale and one place, so that before and after compare pixel
    // by pixel; fitted, both take the smaller pane's scale.
    Image1->SetFitPartner(Image2);
    Image2->SetFitPartner(Image1);
    connect(Image2, &ImageView::ViewChanged, this, [this] {
        LblZoom->setText(Text(ZoomText(Image2->Zoom(), Image2->Fit())));
        if (Image1->Zoom() != Image2->Zoom())
            Image1->SetZoom(Image2->Zoom());
        if (Image1->Fit() != Image2->Fit())
            Image1->SetFit(Image2->Fit());
        FollowScroll(*Image2, *Image1);
    });
    // A change of the before pane's size changes the scale both fit at.
    connect(Image1, &ImageView::ViewChanged, this, [this] {
        if (Image2->Fit())
            Image2->SetFit(true);
    });
    for (ImageView* pane : {Image1, Image2}) {
        ImageView* other = pane == Image1 ? Image2 : Image1;
        connect(pane, &ImageView::OffsetChanged, this,
                [this, pane, other] { FollowScroll(*pane, *other); });
        connect(pane, &ImageView::ZoomWheel, this,
                [this, pane](int steps, QPointF at) { WheelZoom(*pane, steps, at); });
        connect(pane, &ImageView::PixelHovered, this,
                [this, pane](int x, int y) { ShowPixel(*pane, x, y); });
        connect(pane, &ImageView::HoverLeft, this, &TMain1::ShowModeText);
    }
    return Splitter1;
}

QWidget* TMain1::BuildPicturesAndList(QWidget* parent) {
    Splitter2 = new QSplitter(Qt::Vertical, parent);
    Splitter2->setObjectName("Splitter2");
    Splitter2->setChildrenCollapsible(false);
    Splitter2->addWidget(BuildPictures(Splitter2));
    ListView1 = new BatchFileList(Splitter2);
    ListView1->setObjectName("ListView1");
    ListView1->setMinimumHeight(ListView1->HeightFor(2));
    ListView1->setVisible(false);
    Splitter2->addWidget(ListView1);
    // A taller window shows more of both: three fifths to the panes, two to the list.
    Splitter2->setStretchFactor(0, 3);
    Splitter2->setStretchFactor(1, 2);
    connect(ListView1, &BatchFileList::FileChosen, this, &TMain1::ShowListedFile);
    return Splitter2;
}

void TMain1::BuildStatusBar() {
    m_statusText = new QLabel(statusBar());
    m_statusText->setObjectName("StatusBar1");
    statusBar()->addWidget(m_statusText, 1);
    // At the status bar's end, where a narrow window still has room for it whole.
    ChkBoxLive = MakeCheckBox(statusBar(), "ChkBoxLive", "変更をすぐ反映",
                              "実行したあと、表・塗り潰す色・許容差などを変えると、"
                              "変更後の画像をすぐに作り直します。");
    ChkBoxLive->setChecked(true);
    statusBar()->addPermanentWidget(ChkBoxLive);
    connect(ChkBoxLive, &QCheckBox::toggled, this, &TMain1::ScheduleLive);
    TmrNotice = new QTimer(this);
    TmrNotice->setObjectName("TmrNotice");
    TmrNotice->setSingleShot(true);
    TmrNotice->setInterval(kNoticeMilliseconds);
    connect(TmrNotice, &QTimer::timeout, this, &TMain1::ShowModeText);
}

void TMain1::BuildMenu() {
    QMenu* fileMenu = menuBar()->addMenu(Text("ファイル(&F)"));
    N2 = fileMenu->addAction(Text("読込"));
    N3 = fileMenu->addAction(Text("別名保存"));
    N4 = fileMenu->addAction(Text("閉じる"));
    // Not "やり直し": that is the panel's button back to the picture as loaded.
    QMenu* editMenu = menuBar()->addMenu(Text("編集(&E)"));
    ActUndo = editMenu->addAction(Text("元に戻す"));
    ActRedo = editMenu->addAction(Text("繰り返す"));
    ActUndo->setObjectName("ActUndo");
    ActRedo->setObjectName("ActRedo");
    ActUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ActRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(ActUndo, &QAction::triggered, this, &TMain1::ActUndoClick);
    connect(ActRedo, &QAction::triggered, this, &TMain1::ActRedoClick);
    UpdateEditActions();
    QMenu* helpMenu = menuBar()->addMenu(Text("ヘルプ(&H)"));
    N7 = helpMenu->addAction(Text("使い方ガイド"));
    N6 = helpMenu->addAction(Text("バージョン"));
    N2->setObjectName("N2");
    N3->setObjectName("N3");
    N4->setObjectName("N4");
    N6->setObjectName("N6");
    N7->setObjectName("N7");
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    N3->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    N4->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    N7->setShortcut(QKeySequence(Qt::Key_F1));
    // Overwrite is a button, not a menu item; its key follows the button's state, so
    // that Batch mode, where the button is off, takes no Ctrl+S either.
    auto* overwrite = new QAction(this);
    overwrite->setObjectName("ActSave");
    overwrite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    addAction(overwrite);
    connect(overwrite, &QAction::triggered, this, [this] {
        if (BtnSave->isEnabled())
            BtnSaveClick();
    });

    connect(N2, &QAction::triggered, this, &TMain1::N2Click);
    connect(N3, &QAction::triggered, this, &TMain1::N3Click);
    connect(N4, &QAction::triggered, this, &TMain1::N4Click);
    connect(N6, &QAction::triggered, this, &TMain1::N6Click);
    connect(N7, &QAction::triggered, this, &TMain1::N7Click);
}

void TMain1::FormCreate() {
    // The document starts with the table's header and one blank row.
    StrGrid1->Refresh();
}

void TMain1::FormClose() {
    m_doc.Close();
}

void TMain1::SetWindows(TSubMain1& subMain1, TfVarsion& fVarsion) {
    m_subMain1 = &subMain1;
    m_fVarsion = &fVarsion;
    subMain1.SetApply([this](const SpecifiedColorTable& picked) {
        m_doc.ApplyPicks(picked);
        Changed();
    });
    // One set of near-colour settings, shown in both windows.
    subMain1.SetNearChanged([this](const NearOptions& near) {
        ShowNear({LblTolerance, SeTolerance, CbMetric, ChkBoxSnap, ChkBoxEdges}, near, true);
    });
}

void TMain1::SetGuidePlaces(std::vector<std::string> guidePlaces) {
    m_guidePlaces = std::move(guidePlaces);
}

void TMain1::SetPictureReader(PictureReader reader) {
    m_readPicture = std::move(reader);
}

QString TMain1::StatusText() const {
    return m_statusText->text();
}

void TMain1::LockControls(bool enabled) {
    QWidget* const controls[] = {BtnRenZikkou, Button1,     Button2,  Button4,    Button5,
                                 Button6,      Button7,     Button8,  BtnZentai,  BtnGridSyokika,
                                 ChkBoxBU,     SeTolerance, CbMetric, ChkBoxSnap, eRed,
                                 eGreen,       eBlue,       StrGrid1};
    for (QWidget* control : controls)
        control->setEnabled(enabled);
    ChkBoxEdges->setEnabled(enabled && ChkBoxSnap->isChecked());
}

NearOptions TMain1::NearSettings() const {
    return ReadNear({LblTolerance, SeTolerance, CbMetric, ChkBoxSnap, ChkBoxEdges});
}

PaintRecipe TMain1::RecipeFor(Rgb fill) const {
    return {PaintMode::Unlisted, fill, NearSettings()};
}

void TMain1::SwitchMode(RunMode mode) {
    const bool normal = mode == RunMode::Normal;
    Btn1->setVisible(normal);
    BtnRenZikkou->setVisible(!normal);
    Button3->setEnabled(normal);
    Button9->setEnabled(normal);
    BtnSave->setEnabled(normal);
    m_statusText->setText(Text(normal ? Msg::NormalMode() : Msg::BatchMode()));
    const bool listShown = ListView1->isVisibleTo(this);
    ListView1->setVisible(!normal);
    if (normal) {
        ListView1->SetFiles({}, {});
    } else if (!listShown) {
        // The rows it has, but at least three and at most two fifths of the room.
        const int room = Splitter2->height();
        const int rows = static_cast<int>(std::clamp<std::size_t>(ListView1->Count(), 3, 40));
        const int height = std::min(ListView1->HeightFor(rows), room * 2 / 5);
        if (room > 0)
            Splitter2->setSizes({room - height, height});
    }
}

void TMain1::ShowModal(QDialog& dialog) {
    dialog.exec();
}

std::optional<Rgb> TMain1::CheckedFillColor() {
    if (m_doc.Before().IsEmpty()) {
        m_prompts.Message(Msg::NoPictureShown());
        return std::nullopt;
    }
    const std::string red = eRed->text().toStdString();
    const std::string green = eGreen->text().toStdString();
    const std::string blue = eBlue->text().toStdString();
    if (auto problem = FirstFillColorProblem(red, green, blue)) {
        m_prompts.Message(*problem);
        return std::nullopt;
    }
    if (auto problem = FirstTableProblem(m_doc.Table())) {
        m_prompts.Message(*problem);
        // A table of blank rows only is a newcomer's: how to put a colour in it.
        const SpecifiedColorTable& table = m_doc.Table();
        bool blank = true;
        for (int row = 1; row < table.RowCount() && blank; ++row)
            blank = IsBlankRow(table, row);
        if (blank)
            ShowNotice(Msg::HowToAddAColour());
        return std::nullopt;
    }
    return ReadFillColor(red, green, blue);
}

void TMain1::Btn1Click() {
    RunCommand(m_prompts, [&] {
        const std::optional<Rgb> fill = CheckedFillColor();
        if (!fill)
            return;
        const Bitmap& before = m_doc.Before();
        // The result shows where the user was looking.
        const AfterView view = SavedAfterView();
        const PaintRecipe recipe = RecipeFor(*fill);
        // The last result's pixels become the new one's: meanwhile the after pane shows
        // the picture before. A failure leaves both as after やり直し.
        TmrLive->stop();
        Bitmap filled = m_doc.StartExecution(recipe);
        UpdateEditActions();
        ShowAfter(before, view);
        RunLong(*this, [&] { PaintFrom(before, filled, CompiledTable(m_doc.Table()), recipe); });
        m_doc.FinishExecution(filled);
        ShowAfter(filled, view);
    });
}

TMain1::AfterView TMain1::SavedAfterView() const {
    return {Image2->Zoom(), Image2->Fit(), Image2->Offset()};
}

void TMain1::ShowAfter(const Bitmap& picture, const AfterView& view) {
    Image2->SetPicture(picture);
    if (view.Zoom != 1)
        Image2->SetZoom(view.Zoom);
    Image2->SetFit(view.Fit);
    Image2->SetOffset(view.Offset);
}

PictureRead TMain1::ReadReplacement(const std::string& path) {
    const AfterView view = SavedAfterView();
    const bool remade = m_doc.LetResultGo();
    if (remade)
        ShowAfter(m_doc.Before(), view);
    // A read writes nothing, so a close meanwhile need not wait for it: it is left.
    const CloseKey closeKey = CloseByKey();
    try {
        return RunLeavable<PictureRead>(*this, closeKey,
                                        [read = m_readPicture, path] { return read(path); });
    } catch (const WorkLeft&) {
        throw;
    } catch (...) {
        if (remade) {
            // The read's failure is the one told; should memory run out here too, the
            // panes are left as after やり直し.
            try {
                const Bitmap filled = RunLeavable<Bitmap>(
                    *this, closeKey, [run = *m_doc.LastRun()] { return RemadeResult(run); });
                m_doc.ResultRemade(filled);
                ShowAfter(filled, view);
            } catch (const WorkLeft&) {
                throw;
            } catch (...) {
                m_doc.ForgetLastRun();
            }
        }
        throw;
    }
}

void TMain1::ShowRead() {
    // The results undo went between were of the picture before.
    TmrLive->stop();
    UpdateEditActions();
    const Bitmap& picture = m_doc.Before();
    Image1->SetPicture(picture);
    Image2->SetPicture(picture);
    // The picking window keeps the picture it was last handed; it must not keep the
    // one just replaced.
    if (m_subMain1 != nullptr)
        m_subMain1->SetImage(picture);
}

void TMain1::Button1Click() {
    RunCommand(m_prompts, [&] {
        if (m_doc.Before().IsEmpty()) {
            m_prompts.Message(Msg::NoPictureShown());
            return;
        }
        m_subMain1->StartFrom(m_doc.WorkBmp(), m_doc.Table(), NearSettings());
        ShowModal(*m_subMain1);
        m_subMain1->SetImage(m_doc.Before());
    });
}

void TMain1::Button2Click() {
    RunCommand(m_prompts, [&] {
        m_doc.AddRow();
        Changed();
    });
}

void TMain1::Button4Click() {
    RunCommand(m_prompts, [&] {
        const std::optional<std::string> path = m_dialogs.SaveColourFile();
        if (!path)
            return;
        WriteColourFile(m_doc.Table(), *path);
        ShowSaved(*path);
    });
}

void TMain1::Button5Click() {
    RunCommand(m_prompts, [&] {
        const std::optional<std::string> path = m_dialogs.OpenColourFile();
        if (!path)
            return;
        m_doc.ReadColourFile(*path, kMaxColourFileBytes);
        Changed();
    });
}

void TMain1::Button6Click() {
    RunCommand(m_prompts, [&] {
        // The rows selected go; with none selected, the last row, as it always did.
        std::vector<int> selected;
        if (const QItemSelectionModel* selection = StrGrid1->selectionModel())
            for (const QModelIndex& index : selection->selectedIndexes())
                selected.push_back(index.row() + 1);
        const bool deleted = selected.empty() ? m_doc.DeleteRow() : m_doc.DeleteRows(selected);
        if (deleted)
            StrGrid1->clearSelection();
        if (!deleted) {
            m_prompts.Message(Msg::CannotDeleteRow());
            return;
        }
        Changed();
    });
}

void TMain1::BtnGridSyokikaClick() {
    RunCommand(m_prompts, [&] {
        m_doc.ResetTable();
        Changed();
    });
}

void TMain1::Button3Click() {
    RunCommand(m_prompts, [&] {
        if (m_doc.Before().IsEmpty()) {
            m_prompts.Message(Msg::LoadAPicture());
            return;
        }
        TmrLive->stop();
        m_doc.Reset();
        UpdateEditActions();
        Image2->SetPicture(m_doc.Before());
    });
}

void TMain1::Button7Click() {
    ZoomAfterPicture(2.0, &EnlargeRefusal);
}

void TMain1::Button8Click() {
    ZoomAfterPicture(0.5, &ReduceRefusal);
}

void TMain1::ZoomAfterPicture(double factor, std::optional<std::string> (*refusal)(double)) {
    RunCommand(m_prompts, [&] {
        const Bitmap& before = m_doc.Before();
        if (before.IsEmpty()) {
            m_prompts.Message(Msg::NoPictureShown());
            return;
        }
        if (auto refused = refusal(ZoomRatio(Image2->ShownWidth(), before.Width()))) {
            m_prompts.Message(*refused);
            return;
        }
        Image2->ZoomBy(factor);
        // A zoom step ends the fit of both panes.
        Image1->SetFit(false);
    });
}

void TMain1::WheelZoom(ImageView& pane, int steps, QPointF at) {
    if (m_doc.Before().IsEmpty())
        return;
    const QPointF kept = pane.PicturePoint(at);
    for (int i = 0; i < std::abs(steps); ++i) {
        // From the scale as drawn, so that a step from the whole picture starts there.
        const double scale = Image2->Scale();
        const std::optional<double> next = steps > 0 ? LevelAbove(scale) : LevelBelow(scale);
        if (!next) {
            // No box per notch: the status bar says why nothing happens.
            ShowNotice(steps > 0 ? Msg::ViewZoomAtMost() : Msg::ViewZoomAtLeast());
            break;
        }
        Image2->SetZoom(*next);
    }
    Image2->KeepPointAt(kept, at);
}

bool TMain1::ZoomByKey(ZoomKey key) {
    if (key == ZoomKey::None || m_doc.Before().IsEmpty())
        return false;
    if (key == ZoomKey::Fit) {
        BtnZentaiClick();
        return true;
    }
    const QPointF centre(Image2->width() / 2.0, Image2->height() / 2.0);
    if (key == ZoomKey::OwnSize) {
        const QPointF kept = Image2->PicturePoint(centre);
        Image2->SetZoom(1);
        Image2->KeepPointAt(kept, centre);
    } else {
        WheelZoom(*Image2, key == ZoomKey::In ? 1 : -1, centre);
    }
    return true;
}

void TMain1::FollowScroll(const ImageView& from, ImageView& to) {
    if (m_following)
        return;
    m_following = true;
    to.KeepPointAt(from.PicturePoint(QPointF(0, 0)), QPointF(0, 0));
    m_following = false;
}

void TMain1::ShowPixel(const ImageView& pane, int x, int y) {
    const Bitmap& picture = pane.Picture();
    const std::uint8_t* pixel = picture.PixelRow(y) + 3 * static_cast<std::size_t>(x);
    QString text = QStringLiteral("%1, %2 : %3, %4, %5")
                       .arg(x)
                       .arg(y)
                       .arg(pixel[2])
                       .arg(pixel[1])
                       .arg(pixel[0]);
    if (picture.HasAlpha())
        text += QStringLiteral(", %1").arg(picture.AlphaRow(y)[x]);
    // The readout replaces a saved notice; its end would wipe the readout.
    TmrNotice->stop();
    m_statusText->setText(text);
}

void TMain1::ShowSaved(const std::string& path) {
    ShowNotice(Msg::SavedNotice(FileName(path)));
}

void TMain1::ShowNotice(const std::string& notice) {
    m_statusText->setText(Text(notice));
    TmrNotice->start();
}

void TMain1::ShowModeText() {
    TmrNotice->stop();
    m_statusText->setText(Text(m_doc.ModeText()));
}

void TMain1::BtnZentaiClick() {
    RunCommand(m_prompts, [&] {
        if (m_doc.Before().IsEmpty()) {
            m_prompts.Message(Msg::NoPictureShown());
            return;
        }
        Image1->SetFit(true);
        Image2->SetFit(true);
    });
}

void TMain1::Button9Click() {
    RunCommand(m_prompts, [&] {
        if (m_doc.Before().IsEmpty()) {
            m_prompts.Message(Msg::LoadAPicture());
            return;
        }
        // A failed read leaves every picture as it was.
        const PictureRead read = ReadReplacement(m_doc.FilePath());
        // The user was told of the frames when the file was loaded; only news is told.
        const bool framesNews = read.Frames > 1 && read.Frames != m_doc.File().Frames;
        m_doc.Reload(read);
        ShowRead();
        ShowModeText();
        if (framesNews)
            m_prompts.Message(Msg::FirstFrameOnly(read.Frames));
    });
}

void TMain1::BtnSaveClick() {
    RunCommand(m_prompts, [&] {
        if (m_doc.WorkBmp().IsEmpty()) {
            m_prompts.Message(Msg::NothingToSave());
            return;
        }
        const LoadedFile& file = m_doc.File();
        if (auto refused = OverwriteRefusal(file.Format, file.Frames)) {
            m_prompts.Message(*refused);
            return;
        }
        // A failed backup ends the command before the picture itself is written.
        const bool backup = ChkBoxBU->isChecked();
        const std::string& path = m_doc.FilePath();
        // The picture the file holds as read, on a file as read, is not written: a retry,
        // or a reload and overwrite, would make the backup the result. Nor is the picture
        // the last overwrite wrote, on the file as it left it: a second overwrite would
        // make the backup a copy of the result.
        bool unchanged = false;
        RunLong(*this, [&] {
            unchanged = m_doc.OverwriteWritesNothing(IdentityAt(path));
            if (unchanged)
                return;
            // Neither is written over a file another program has changed meanwhile.
            if (backup) {
                RefuseIfChanged(path, file.Current);
                WriteBackup(path, file.Identity, m_doc.Before());
            }
            WritePicture(m_doc.WorkBmp(), path, file.Format, FileRole::Over(file.Current));
        });
        if (unchanged) {
            ShowNotice(Msg::UnchangedNotice(FileName(path)));
            return;
        }
        m_doc.Overwritten(IdentityAt(path));
        ShowSaved(path);
    });
}

void TMain1::BtnRenZikkouClick() {
    RunCommand(m_prompts, [&] {
        const std::optional<Rgb> fill = CheckedFillColor();
        if (!fill)
            return;
        const bool backup = ChkBoxBU->isChecked();
        // Nothing is written before every file has been looked at and the user has
        // chosen what to do about those that cannot be written back.
        const std::vector<std::size_t> toDo = FilesToDo(backup);
        if (toDo.empty())
            return;
        // Unlocks on every path, before the error box shows what ended the run.
        BusyScope busy(*this, [this](bool enabled) { LockControls(enabled); });

        // A copy, so that nothing the repaints let through can pull the list from
        // under the run; every file is filled by the same settings and table.
        std::vector<std::string> files;
        for (const std::size_t row : toDo)
            files.push_back(m_doc.FileList()[row]);
        const NearOptions near = NearSettings();
        const CompiledTable table(m_doc.Table());
        QLabel* status = m_statusText;
        // The mode text stays as it was painted until the first file is done, and
        // every count is painted while the controls are locked, nothing older.
        status->setUpdatesEnabled(false);
        const auto lastPaint = [](QLabel* label) {
            label->setUpdatesEnabled(true);
            QCoreApplication::processEvents();
        };
        const std::unique_ptr<QLabel, decltype(lastPaint)> painted(status, lastPaint);

        // Esc, 中止 in the batch button's place, the close box and Ctrl+Q stop the run
        // between two files; a close then follows once it has stopped.
        const auto progress = std::make_shared<BatchProgress>(files);
        std::stop_source stop;
        const auto askStop = [&] {
            if (!progress->AskStop())
                return;
            stop.request_stop();
            PaintNow(*status, progress->Text());
        };
        busy.OnClose(CloseByKey(), askStop);
        busy.OnKey(QKeySequence(Qt::Key_Escape), askStop);
        busy.LetClicksThrough(*BtnTyuusi);
        const QMetaObject::Connection stopClicked =
            connect(BtnTyuusi, &QPushButton::clicked, this, askStop);
        BtnRenZikkou->setVisible(false);
        BtnTyuusi->setVisible(true);
        const auto putBack = [this, stopClicked](QPushButton*) {
            disconnect(stopClicked);
            BtnTyuusi->setVisible(false);
            BtnRenZikkou->setVisible(true);
        };
        const std::unique_ptr<QPushButton, decltype(putBack)> stopShown(BtnTyuusi, putBack);

        // The files cut short and those left unchanged are told once the run has ended,
        // failed or not.
        const auto tellEnd = [&](bool failed, std::size_t done) {
            status->setText(Text(progress->EndText(failed, done, status->text().toStdString())));
        };
        const auto finished = [&](std::size_t done, std::int32_t missingRows, FileOutcome outcome) {
            progress->Finished(done, missingRows, outcome);
            const std::size_t row = toDo[done - 1];
            const BatchFileList::State state = outcome == FileOutcome::Unchanged
                                                   ? BatchFileList::State::Unchanged
                                                   : BatchFileList::State::Done;
            // On the event loop's thread, in order; the run does not wait for it.
            QMetaObject::invokeMethod(
                status,
                [status, list = ListView1, row, state, progress, done] {
                    progress->Shown(done);
                    list->SetState(row, state);
                    list->Follow(row);
                    PaintNow(*status, progress->Text());
                },
                Qt::QueuedConnection);
        };
        // The file that failed, and why; the files not reached are told of as such
        // however the run ends, before a box shows what ended it.
        std::optional<std::pair<std::size_t, std::string>> failure;
        m_batchRunning = true;
        const auto endRun = [&toDo, &failure](TMain1* main) {
            main->m_batchRunning = false;
            main->ListView1->MarkShown(main->m_doc.ShownRow());
            if (failure)
                main->ListView1->SetState(toDo[failure->first], BatchFileList::State::Failed,
                                          failure->second);
            for (const std::size_t row : toDo)
                if (main->ListView1->StateOf(row) == BatchFileList::State::Waiting)
                    main->ListView1->SetState(row, BatchFileList::State::Untouched);
        };
        const std::unique_ptr<TMain1, decltype(endRun)> running(this, endRun);
        std::size_t done = 0;
        try {
            RunOffThread([&] {
                done = FillFilesInPlace(
                    files, table, *fill, near, backup, finished, stop.get_token(), m_readPicture,
                    [&](std::size_t file, const std::string& why) { failure.emplace(file, why); });
            });
        } catch (...) {
            // The program is ending: what stopped the run is no longer anyone's concern,
            // the file it names is as it was.
            if (busy.CloseAsked())
                return;
            tellEnd(true, done);
            throw;
        }
        if (busy.CloseAsked())
            return;
        tellEnd(false, done);
    });
}

void TMain1::ListFiles(const std::vector<std::string>& files,
                       const std::vector<BatchFileCheck>& checks) {
    ListView1->SetFiles(files, checks);
    m_doc.ListShown(files);
    ListView1->MarkShown(m_doc.ShownRow());
}

void TMain1::ShowListedFile(std::size_t row) {
    if (m_batchRunning || row >= m_doc.FileList().size() || row == m_doc.ShownRow())
        return;
    RunCommand(m_prompts, [&] {
        const std::string path = m_doc.FileList()[row];
        try {
            const PictureRead read = ReadReplacement(path);
            // The run's last count stays, unless this picture or the last had rows missing.
            const bool tellRows = read.MissingRows > 0 || m_doc.MissingRows() > 0;
            m_doc.ShowListed(row, read);
            ShowRead();
            if (tellRows)
                ShowModeText();
        } catch (...) {
            // The row of the picture still shown stays the chosen one.
            ListView1->MarkShown(m_doc.ShownRow());
            throw;
        }
    });
}

std::vector<std::size_t> TMain1::FilesToDo(bool backup) {
    const std::vector<std::string> files = m_doc.FileList();
    const std::vector<BatchFileCheck> checks = RunLeavable<std::vector<BatchFileCheck>>(
        *this, CloseByKey(), [files, backup] { return CheckBatchFiles(files, backup); });
    ListFiles(files, checks);
    std::vector<std::size_t> toDo;
    std::vector<Msg::NamedReason> refused;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (checks[i].Refusal)
            refused.push_back(
                {std::filesystem::path(files[i]).filename().string(), *checks[i].Refusal});
        else
            toDo.push_back(i);
    }
    if (refused.empty())
        return toDo;
    if (toDo.empty()) {
        m_prompts.Message(Msg::BatchNothingToDo(refused));
        return {};
    }
    if (!m_prompts.Confirm(Msg::BatchSkipQuestion(refused, toDo.size())))
        return {};
    return toDo;
}

void TMain1::N2Click() {
    OpenPictureFiles(m_dialogs.OpenPictures());
}

void TMain1::OpenPictureFiles(const std::vector<std::string>& files) {
    RunCommand(m_prompts, [&] {
        if (files.empty())
            return;
        // A copy: the list may be the window's own, which the load replaces.
        const std::vector<std::string> chosen = files;
        // The dialog gives files only; a name typed or dropped may be empty or a folder,
        // which the readers would take for a picture of an unknown kind.
        for (const std::string& path : chosen) {
            std::error_code error;
            if (path.empty())
                throw Error(Msg::FileOpen(path, Msg::SystemText(ENOENT)));
            if (std::filesystem::is_directory(path, error))
                throw Error(Msg::FileOpen(path, Msg::SystemText(EISDIR)));
        }
        // The batch's list shows each file as its headers do; reading them changes
        // nothing, so a failure after them leaves the window as it was.
        std::vector<BatchFileCheck> checks;
        if (chosen.size() >= 2)
            checks = RunLeavable<std::vector<BatchFileCheck>>(
                *this, CloseByKey(), [chosen] { return CheckBatchFiles(chosen, false); });
        const PictureRead read = ReadReplacement(chosen.front());
        m_doc.Open(chosen, read);
        ShowRead();
        if (m_doc.Mode() == RunMode::Normal) {
            SwitchMode(RunMode::Normal);
            setWindowTitle(Text(Msg::MainTitleOfFile(FileName(m_doc.FilePath()))));
        } else {
            ListFiles(chosen, checks);
            SwitchMode(RunMode::Batch);
            setWindowTitle(Text(Msg::MainTitleOfFiles(chosen.size())));
        }
        ShowModeText();
        if (read.Frames > 1)
            m_prompts.Message(Msg::FirstFrameOnly(read.Frames));
    });
}

void TMain1::N3Click() {
    RunCommand(m_prompts, [&] {
        if (m_doc.Mode() == RunMode::Batch) {
            m_prompts.Message(Msg::NoSaveAsInBatchMode());
            return;
        }
        // An empty picture would be written as a file of no bytes, which nothing opens.
        if (m_doc.WorkBmp().IsEmpty()) {
            m_prompts.Message(Msg::NothingToSave());
            return;
        }
        // A JPEG is not written (its losses would spoil the colours kept): the name
        // proposed is the picture's with .png.
        std::string proposed = m_doc.FilePath();
        if (m_doc.File().Format == PictureFormat::Jpeg)
            proposed = std::filesystem::path(proposed).replace_extension(".png").string();
        const std::optional<PictureTarget> target = m_dialogs.SavePicture(proposed);
        if (!target)
            return;
        // The extension typed decides; a name without one of ours takes the entry's
        // format, so a bare name under ビットマップ is a BMP as it always was.
        const PictureFormat named = FormatForExtension(target->Path);
        if (const std::optional<std::string> refusal = SaveRefusal(named)) {
            m_prompts.Message(*refusal);
            return;
        }
        RunLong(*this, [&] {
            WritePicture(m_doc.WorkBmp(), target->Path,
                         named == PictureFormat::Unknown ? target->Filter : named,
                         FileRole::SavedFrom(m_doc.File().Identity));
        });
        // Saved over the picture's own file: that is the one overwriting now goes over.
        if (const auto saved = IdentityAt(target->Path))
            if (const auto shown = IdentityAt(m_doc.FilePath()); shown && shown->SameFile(*saved))
                m_doc.SavedOverOwnFile(*saved);
        ShowSaved(target->Path);
    });
}

CloseKey TMain1::CloseByKey() {
    // The menu's close asks as it always does, also while a command runs.
    return {N4->shortcut(), [this] { return m_prompts.Confirm(Msg::ConfirmClose()); }};
}

void TMain1::N4Click() {
    RunCommand(m_prompts, [&] {
        if (m_prompts.Confirm(Msg::ConfirmClose()))
            close();
    });
}

void TMain1::N6Click() {
    RunCommand(m_prompts, [&] { ShowModal(*m_fVarsion); });
}

void TMain1::N7Click() {
    RunCommand(m_prompts, [&] {
        const std::string guide = FirstExistingFile(m_guidePlaces);
        if (guide.empty()) {
            m_prompts.Message(
                Msg::GuideNotFound(m_guidePlaces.empty() ? "" : m_guidePlaces.front()));
            return;
        }
        if (m_guide == nullptr)
            m_guide = new GuideWindow(this);
        m_guide->ShowGuide(guide);
    });
}

void TMain1::Changed() {
    StrGrid1->Refresh();
    UpdateEditActions();
    ScheduleLive();
}

void TMain1::UpdateEditActions() {
    ActUndo->setEnabled(m_doc.CanUndo());
    ActRedo->setEnabled(m_doc.CanRedo());
}

void TMain1::ScheduleLive() {
    if (m_showingState || !ChkBoxLive->isChecked() || !m_doc.LastRun() ||
        m_doc.Mode() != RunMode::Normal)
        return;
    TmrLive->start();
}

void TMain1::ExecuteLive() {
    // Not inside a command that runs, nor under a modal window: once they are over.
    if (BusyScope::AnyActive() || QApplication::activeModalWidget() != nullptr) {
        TmrLive->start();
        return;
    }
    if (!ChkBoxLive->isChecked() || !m_doc.LastRun() || m_doc.Mode() != RunMode::Normal)
        return;
    RunCommand(m_prompts, [&] {
        const FillTexts& texts = m_doc.Fill();
        std::optional<std::string> problem =
            FirstFillColorProblem(texts.Red, texts.Green, texts.Blue);
        if (!problem)
            problem = FirstTableProblem(m_doc.Table());
        if (problem) {
            // The result stays as it was until the user has mended the problem.
            std::replace(problem->begin(), problem->end(), '\n', ' ');
            ShowNotice(*problem);
            return;
        }
        const Rgb fill = ReadFillColor(texts.Red, texts.Green, texts.Blue);
        const PaintRecipe recipe = RecipeFor(fill);
        if (m_doc.ShowsResultOf(recipe))
            return;
        // Nothing is painted in between, so the pane never shows the picture before.
        const AfterView view = SavedAfterView();
        Bitmap filled = m_doc.StartExecution(recipe, false);
        ShowAfter(m_doc.Before(), view);
        PaintFrom(m_doc.Before(), filled, CompiledTable(m_doc.Table()), recipe);
        m_doc.FinishExecution(filled);
        ShowAfter(filled, view);
    });
}

void TMain1::ActUndoClick() {
    RunCommand(m_prompts, [&] {
        TmrLive->stop();
        if (m_doc.Undo())
            ShowState();
    });
}

void TMain1::ActRedoClick() {
    RunCommand(m_prompts, [&] {
        TmrLive->stop();
        if (m_doc.Redo())
            ShowState();
    });
}

void TMain1::ShowState() {
    m_showingState = true;
    const FillTexts& fill = m_doc.Fill();
    const std::pair<QLineEdit*, const std::string*> edits[] = {
        {eRed, &fill.Red}, {eGreen, &fill.Green}, {eBlue, &fill.Blue}};
    for (const auto& [edit, text] : edits)
        if (edit->text() != Text(*text))
            edit->setText(Text(*text));
    StrGrid1->Refresh();
    m_showingState = false;
    UpdateEditActions();

    const AfterView view = SavedAfterView();
    if (std::optional<Execution> run = m_doc.TakeResultToMake()) {
        ShowAfter(m_doc.Before(), view);
        Bitmap filled;
        RunLong(*this, [&] { filled = RemadeResult(*run); });
        m_doc.ResultMade(filled, std::move(*run));
        ShowAfter(filled, view);
    } else if (!SamePixels(Image2->Picture(), m_doc.WorkBmp())) {
        ShowAfter(m_doc.WorkBmp(), view);
    }
}

void TMain1::SetPaneShare(std::optional<double> share) {
    m_paneShare = share;
    ArrangePanes();
}

void TMain1::ArrangePanes() {
    const QList<int> sizes = Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total <= 0 || (!m_paneShare && !isMaximized()))
        return;
    const int before = static_cast<int>(std::lround(total * m_paneShare.value_or(0.5)));
    if (sizes.value(0) != before)
        Splitter1->setSizes({before, total - before});
}

bool TMain1::eventFilter(QObject* watched, QEvent* event) {
    // After the splitter's own handling of its new size, which shares it by stretch.
    if (watched == Splitter1 && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { ArrangePanes(); });
    return QMainWindow::eventFilter(watched, event);
}

void TMain1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMain1::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere in the window runs the default button, as a dialog would; a
    // hidden or disabled default button takes no Enter.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && Btn1->isVisibleTo(this) && Btn1->isEnabled()) {
        Btn1->click();
        event->accept();
        return;
    }
    // Keys an edit or the table takes as text never come here.
    if (!m_batchRunning && ZoomByKey(ZoomKeyOf(*event))) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TMain1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TMain1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (files.empty())
        return;
    event->acceptProposedAction();
    OpenPictureFiles(files);
}

} // namespace rindel::ui
