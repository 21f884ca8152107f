#include "ui/uSMain1.h"

#include "core/Checks.h"
#include "core/ColourDistance.h"
#include "core/ColourText.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/PaintRecipe.h"
#include "ui/Zoom.h"
#include "ui/platform/Command.h"
#include "ui/platform/Controls.h"
#include "ui/platform/FillSwatch.h"
#include "ui/platform/ImageScroller.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/Prompts.h"
#include "ui/platform/TableGrid.h"
#include "ui/platform/WindowPlace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>
#include <utility>

namespace rindel::ui {

namespace {

// No button is the dialog's default: Enter goes to the focused button only.
const ButtonStyle kButton{{68, 25}, false};
constexpr int kColumns[] = {8, 80, 152};
constexpr int kRows[] = {8, 40, 72, 104};
// Under the buttons, as in the main window: the tolerance with its metric, then the
// two snapping boxes.
constexpr int kNearRows[] = {136, 164, 188};
constexpr int kControlsHeight = 214;
const QSize kWindowSize(690, 470);

// A component's label and its edit, side by side in the first line.
QLineEdit* MakeComponentEdit(QWidget* parent, int left, const char* label, const char* name,
                             const char* text, const char* hint) {
    auto* caption = new QLabel(Text(label), parent);
    caption->move(left, kRows[0] + 4);
    caption->adjustSize();
    QLineEdit* edit = MakeEdit(parent, name, text, hint);
    edit->setGeometry(left + 14, kRows[0], 40, kButton.Size.height() - 2);
    return edit;
}

std::string TextOf(const QLineEdit& edit) {
    return edit.text().toStdString();
}

// The pixel's colour; column and row lie inside the picture.
Rgb PixelAt(const Bitmap& picture, std::int32_t column, std::int32_t row) {
    const std::uint8_t* pixel = picture.PixelRow(row) + 3 * static_cast<std::size_t>(column);
    return Rgb{pixel[2], pixel[1], pixel[0]};
}

} // namespace

TSubMain1::TSubMain1(Prompts& prompts, QWidget* parent) : QDialog(parent), m_prompts(prompts) {
    BuildControls();
}

TSubMain1::~TSubMain1() = default;

void TSubMain1::BuildControls() {
    setObjectName("SubMain1");
    setWindowTitle(Text("指定色選択画面"));
    // Taller than the window once was by the near-colour controls and the readout, so
    // that the table still shows six rows whole.
    resize(kWindowSize);
    setMinimumSize(kWindowSize);
    move(270, 321);

    Image1 = new ImageView;
    Image1->setObjectName("Image1");
    auto* scroller = new ImageScroller(Image1, this);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedWidth(230);

    auto* controls = new QWidget(Panel1);
    controls->setFixedHeight(kControlsHeight);
    eRed = MakeComponentEdit(controls, kColumns[0], "R", "eRed", "255",
                             "R値:0～255の値を指定してください。");
    eGreen = MakeComponentEdit(controls, kColumns[1], "G", "eGreen", "0",
                               "G値:0～255の値を指定してください。");
    eBlue = MakeComponentEdit(controls, kColumns[2], "B", "eBlue", "255",
                              "B値:0～255の値を指定してください。");
    auto* swatch = new FillSwatch(*eRed, *eGreen, *eBlue, controls);
    swatch->move(eBlue->geometry().right() + 4,
                 eBlue->geometry().center().y() - FillSwatch::kSide / 2);
    Button3 = MakeButton(controls, kButton, "Button3", "前画像", "一つ前の状態に戻ります。");
    Button4 = MakeButton(controls, kButton, "Button4", "初期画像", "初期画像へ戻ります。");
    Button5 = MakeButton(controls, kButton, "Button5", "適用",
                         "ここで指定した色をメイン画面の表へ適用します。");
    Button1 =
        MakeButton(controls, kButton, "Button1", "拡大", "1倍、2倍、4倍、8倍まで変化します。");
    Button2 =
        MakeButton(controls, kButton, "Button2", "縮小", "1倍、2倍、4倍、8倍まで変化します。");
    BtnZentai = MakeButton(controls, kButton, "BtnZentai", "全体表示",
                           "画像全体を表示欄に収めて表示します。拡大・縮小で元の倍率に戻ります。");
    Button3->move(kColumns[0], kRows[1]);
    Button4->move(kColumns[1], kRows[1]);
    Button5->move(kColumns[2], kRows[1]);
    Button1->move(kColumns[0], kRows[2]);
    Button2->move(kColumns[1], kRows[2]);
    BtnZentai->move(kColumns[0], kRows[3]);
    Label1 = new QLabel(Text("×1"), controls);
    Label1->setObjectName("Label1");
    Label1->setGeometry(QRect(QPoint(kColumns[2], kRows[2]), kButton.Size));

    const NearControls near = MakeNearControls(controls);
    LblTolerance = near.Label;
    SeTolerance = near.Tolerance;
    CbMetric = near.Metric;
    ChkBoxSnap = near.Snap;
    ChkBoxEdges = near.Edges;
    const int rowHeight = kButton.Size.height();
    LblTolerance->setGeometry(kColumns[0], kNearRows[0], 40, rowHeight);
    SeTolerance->setGeometry(kColumns[0] + 44, kNearRows[0], 64, rowHeight);
    CbMetric->setGeometry(kColumns[0] + 112, kNearRows[0], 104, rowHeight);
    ChkBoxSnap->move(kColumns[0], kNearRows[1]);
    ChkBoxSnap->adjustSize();
    // Indented: it refines the box above and works only with it.
    ChkBoxEdges->move(kColumns[0] + 16, kNearRows[2]);
    ChkBoxEdges->adjustSize();
    OnNearChanged(near, this, [this] { NearControlsChanged(); });

    StrGrid1 = new TableGrid(m_table, false, Panel1);
    StrGrid1->setObjectName("StrGrid1");
    // The three columns share the panel's width, so nothing scrolls sideways.
    StrGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto* panelColumn = new QVBoxLayout(Panel1);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    panelColumn->addWidget(controls);
    panelColumn->addWidget(StrGrid1, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroller, 1);
    layout->addWidget(Panel1);
    column->addLayout(layout, 1);
    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    m_statusText = new QLabel(statusBar);
    m_statusText->setObjectName("StatusBar1");
    statusBar->addWidget(m_statusText, 1);
    column->addWidget(statusBar);

    connect(Image1, &ImageView::MouseDown, this, &TSubMain1::Image1MouseDown);
    connect(Image1, &ImageView::ZoomWheel, this, &TSubMain1::WheelZoom);
    connect(Image1, &ImageView::PixelHovered, this, &TSubMain1::ShowPixel);
    connect(Image1, &ImageView::HoverLeft, m_statusText, &QLabel::clear);
    connect(Button1, &QPushButton::clicked, this, &TSubMain1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSubMain1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TSubMain1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TSubMain1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TSubMain1::Button5Click);
    connect(BtnZentai, &QPushButton::clicked, this, &TSubMain1::BtnZentaiClick);
}

void TSubMain1::StartFrom(const Bitmap& workPicture, const SpecifiedColorTable& table,
                          const NearOptions& near) {
    m_workBmp = workPicture;
    m_startTable = table;
    m_near = near;
}

void TSubMain1::SetApply(ApplyTable apply) {
    m_apply = std::move(apply);
}

void TSubMain1::SetNearChanged(NearChanged changed) {
    m_nearChanged = std::move(changed);
}

NearOptions TSubMain1::NearSettings() const {
    return ReadNear({LblTolerance, SeTolerance, CbMetric, ChkBoxSnap, ChkBoxEdges});
}

QString TSubMain1::StatusText() const {
    return m_statusText->text();
}

void TSubMain1::SetImage(const Bitmap& picture) {
    Bitmap copy;
    copy.TakeCopy(picture);
    Image1->SetPicture(copy);
}

void TSubMain1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored from the task bar is not shown afresh.
    if (!event->spontaneous()) {
        CentreOnParent(*this);
        FormShow();
    }
}

void TSubMain1::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormClose();
}

void TSubMain1::closeEvent(QCloseEvent* event) {
    if (!m_closingByApply && isVisible() && !(m_table == m_applied)) {
        switch (m_prompts.Ask(Msg::AskApplyOnClose())) {
        case Prompts::Answer::Yes:
            if (m_apply)
                m_apply(m_table);
            m_applied = m_table;
            break;
        case Prompts::Answer::No:
            break;
        case Prompts::Answer::Cancel:
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

void TSubMain1::keyPressEvent(QKeyEvent* event) {
    // The window has neither a default nor a cancel button: Enter presses a focused
    // button and nothing else, and Esc does not close the window; only the close box
    // and the apply command's second question do.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Keys an edit takes as text never come here.
    if (ZoomByKey(ZoomKeyOf(*event))) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSubMain1::FormShow() {
    // Typing meant for the main window must not land in a fill edit: the picture has
    // the focus, where keys do nothing but zoom.
    Image1->setFocus();
    m_statusText->clear();
    RunCommand(m_prompts, [&] {
        ZoomFactor = 1;
        ShowZoomFactor();
        ShowNear({LblTolerance, SeTolerance, CbMetric, ChkBoxSnap, ChkBoxEdges}, m_near);
        PickBmp.TakeCopy(m_workBmp);
        Image1->SetPicture(PickBmp);
        CopyTable(m_startTable, m_table);
        m_applied = m_table;
        StrGrid1->Refresh();
        MarkAgain();
    });
}

void TSubMain1::FormClose() {
    m_closingByApply = false;
    PickBmp = Bitmap{};
    m_workBmp = Bitmap{};
    m_compiled.reset();
}

const CompiledTable& TSubMain1::CompiledPicks() {
    if (!m_compiled || !(m_compiledFrom == m_table)) {
        m_compiled.emplace(m_table);
        m_compiledFrom = m_table;
    }
    return *m_compiled;
}

void TSubMain1::ShowZoomFactor() {
    Label1->setText(Text(ZoomText(ZoomFactor, Image1->Fit())));
}

void TSubMain1::NearControlsChanged() {
    const unsigned threads = m_near.Threads;
    m_near = NearSettings();
    m_near.Threads = threads;
    if (m_nearChanged)
        m_nearChanged(m_near);
    RunCommand(m_prompts, [&] { MarkAgain(); });
}

void TSubMain1::MarkAgain() {
    if (PickBmp.IsEmpty())
        return;
    const std::string red = TextOf(*eRed);
    const std::string green = TextOf(*eGreen);
    const std::string blue = TextOf(*eBlue);
    if (FirstFillColorProblem(red, green, blue) || !KeptColours())
        return;
    Mark(ReadFillColor(red, green, blue), true);
}

const std::vector<Rgb>* TSubMain1::KeptColours() {
    try {
        return &CompiledPicks().KeptColours();
    } catch (const Error&) {
        return nullptr;
    }
}

std::optional<Rgb> TSubMain1::KeptColourOf(Rgb colour) {
    const std::vector<Rgb>* keptColours = KeptColours();
    if (keptColours == nullptr)
        return std::nullopt;
    std::optional<Rgb> nearest;
    double nearestDistance = 0;
    for (const Rgb& kept : *keptColours) {
        const double distance = kept == colour ? 0.0 : ColourDistance(colour, kept, m_near.Metric);
        if (distance <= m_near.Tolerance && (!nearest || distance < nearestDistance)) {
            nearest = kept;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void TSubMain1::ShowPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= m_workBmp.Width() || y >= m_workBmp.Height())
        return;
    const Rgb own = PixelAt(m_workBmp, x, y);
    QString text = QStringLiteral("%1, %2 : %3, %4, %5")
                       .arg(x)
                       .arg(y)
                       .arg(own.Red)
                       .arg(own.Green)
                       .arg(own.Blue);
    const bool transparent = m_workBmp.HasAlpha() && std::as_const(m_workBmp).AlphaRow(y)[x] == 0;
    if (m_workBmp.HasAlpha())
        text += QStringLiteral(", %1").arg(std::as_const(m_workBmp).AlphaRow(y)[x]);
    // A fully transparent pixel is never marked.
    if (!transparent)
        if (const std::optional<Rgb> kept = KeptColourOf(own))
            text += Text("　" + Msg::MarkedBy(*kept));
    m_statusText->setText(text);
}

void TSubMain1::Redraw() {
    Redraw(Image1->Offset(), Image1->Fit());
}

void TSubMain1::Redraw(QPoint offset, bool fit) {
    // The marks show where the user was looking, fitted if it was.
    Image1->SetPicture(PickBmp);
    Image1->SetZoom(ZoomFactor);
    Image1->SetFit(fit);
    Image1->SetOffset(offset);
}

void TSubMain1::Mark(Rgb fill, bool fromStart) {
    // The view lets go of the picture meanwhile, so that the marks are made in the
    // picture's own pixels: shared with the view, every click would copy it whole. Only
    // the first marks copy the main window's picture.
    const CompiledTable& picks = CompiledPicks();
    const QPoint offset = Image1->Offset();
    const bool fit = Image1->Fit();
    Image1->SetPicture(Bitmap{});
    try {
        if (fromStart)
            PickBmp.CopyPixelsFrom(m_workBmp);
        // The marks show what the main window's fill keeps: the listed colours and those
        // near them.
        Paint(PickBmp, picks, {PaintMode::Listed, fill, m_near});
    } catch (...) {
        Redraw(offset, fit);
        throw;
    }
    Redraw(offset, fit);
}

void TSubMain1::Image1MouseDown(Qt::MouseButton button, int x, int y) {
    RunCommand(m_prompts, [&] {
        // The middle button pans the picture.
        if (button == Qt::MiddleButton)
            return;
        const std::int32_t step = Image1->PixelStep();
        if (x < 0 || y < 0 || x / step >= PickBmp.Width() || y / step >= PickBmp.Height())
            return;
        const std::int32_t column = PicturePixel(x, step);
        const std::int32_t row = PicturePixel(y, step);
        // A fully transparent pixel has no colour to keep.
        if (PickBmp.HasAlpha() && std::as_const(PickBmp).AlphaRow(row)[column] == 0)
            return;
        const std::string red = TextOf(*eRed);
        const std::string green = TextOf(*eGreen);
        const std::string blue = TextOf(*eBlue);
        if (auto problem = FirstFillColorProblem(red, green, blue)) {
            m_prompts.Message(*problem);
            return;
        }
        const Rgb picked = PixelAt(PickBmp, column, row);
        // A pixel that already shows the fill colour is a mark, not a colour to keep.
        const bool showsFill = TextEquals(TrimBlanks(red), IntToText(picked.Red)) &&
                               TextEquals(TrimBlanks(green), IntToText(picked.Green)) &&
                               TextEquals(TrimBlanks(blue), IntToText(picked.Blue));
        if (!FindByText(m_table, picked.Red, picked.Green, picked.Blue) && !showsFill) {
            // Filling a blank last row is no new row: the table is then compiled anew.
            if (m_compiled && !IsBlankRow(m_compiledFrom, m_compiledFrom.RowCount() - 1)) {
                m_compiled->AppendRow(IntToText(picked.Red), IntToText(picked.Green),
                                      IntToText(picked.Blue));
                AppendPicked(m_compiledFrom, picked.Red, picked.Green, picked.Blue);
            }
            AppendPicked(m_table, picked.Red, picked.Green, picked.Blue);
            StrGrid1->Refresh();
        }
        Mark(ReadFillColor(red, green, blue), false);
    });
}

void TSubMain1::Button3Click() {
    RunCommand(m_prompts, [&] {
        const bool rowGoes = m_table.DataRowCount() > 1;
        DropLastPicked(m_table);
        StrGrid1->Refresh();
        if (!rowGoes) {
            PickBmp.TakeCopy(m_workBmp);
            Redraw();
            return;
        }
        // The picks left are marked again in the pixels of the marks undone. Should the
        // fill or the table not convert, the picture is the one handed in and the marks
        // stay shown, as they always did.
        try {
            Mark(ReadFillColor(TextOf(*eRed), TextOf(*eGreen), TextOf(*eBlue)), true);
        } catch (...) {
            PickBmp.TakeCopy(m_workBmp);
            throw;
        }
    });
}

void TSubMain1::Button4Click() {
    RunCommand(m_prompts, [&] {
        PickBmp.TakeCopy(m_workBmp);
        ResetTable(m_table);
        StrGrid1->Refresh();
        Redraw();
    });
}

void TSubMain1::Button5Click() {
    RunCommand(m_prompts, [&] {
        if (m_prompts.Confirm(Msg::ConfirmApply())) {
            if (m_apply)
                m_apply(m_table);
            m_applied = m_table;
        }
        if (m_prompts.Confirm(Msg::ConfirmCloseWindow())) {
            // Asked already whether to apply: the close asks nothing more.
            m_closingByApply = true;
            close();
        }
    });
}

// View only: the zoom stays, and the next button step starts from it.
void TSubMain1::BtnZentaiClick() {
    RunCommand(m_prompts, [&] {
        Image1->SetFit(true);
        ShowZoomFactor();
    });
}

void TSubMain1::Button1Click() {
    ZoomPicture(2.0, &EnlargeRefusal);
}

void TSubMain1::Button2Click() {
    ZoomPicture(0.5, &ReduceRefusal);
}

void TSubMain1::WheelZoom(int steps, QPointF at) {
    if (PickBmp.IsEmpty())
        return;
    const QPointF kept = Image1->PicturePoint(at);
    for (int i = 0; i < std::abs(steps); ++i) {
        const double scale = Image1->Scale();
        const std::optional<double> next = steps > 0 ? LevelAbove(scale) : LevelBelow(scale);
        if (!next) {
            // No box per notch: the status line says why nothing happens.
            m_statusText->setText(Text(steps > 0 ? Msg::ViewZoomAtMost() : Msg::ViewZoomAtLeast()));
            break;
        }
        Image1->SetZoom(*next);
        ZoomFactor = *next;
    }
    ShowZoomFactor();
    Image1->KeepPointAt(kept, at);
}

bool TSubMain1::ZoomByKey(ZoomKey key) {
    if (key == ZoomKey::None || PickBmp.IsEmpty())
        return false;
    if (key == ZoomKey::Fit) {
        BtnZentaiClick();
        return true;
    }
    const QPointF centre(Image1->width() / 2.0, Image1->height() / 2.0);
    if (key == ZoomKey::OwnSize) {
        const QPointF kept = Image1->PicturePoint(centre);
        Image1->SetZoom(1);
        ZoomFactor = 1;
        ShowZoomFactor();
        Image1->KeepPointAt(kept, centre);
    } else {
        WheelZoom(key == ZoomKey::In ? 1 : -1, centre);
    }
    return true;
}

void TSubMain1::ZoomPicture(double factor, std::optional<std::string> (*refusal)(double)) {
    RunCommand(m_prompts, [&] {
        if (auto refused = refusal(ZoomRatio(Image1->ShownWidth(), m_workBmp.Width()))) {
            m_prompts.Message(*refused);
            return;
        }
        Image1->ZoomBy(factor);
        ZoomFactor = Image1->Zoom();
        ShowZoomFactor();
    });
}

} // namespace rindel::ui
