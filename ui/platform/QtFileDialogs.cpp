#include "ui/platform/QtFileDialogs.h"

#include "core/Bitmap.h"
#include "core/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <utility>

namespace rindel::ui {

namespace {

constexpr int kPreviewSide = 160;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString Entry(const std::string& description, const char* patterns) {
    return FromUtf8(description) + QStringLiteral(" (") + QLatin1String(patterns) +
           QStringLiteral(")");
}

std::size_t Slot(DialogKind kind) {
    return static_cast<std::size_t>(kind);
}

bool IsPictureDialog(DialogKind kind) {
    return kind == DialogKind::OpenPicture || kind == DialogKind::SavePicture;
}

void AttachPreview(QFileDialog& dialog) {
    auto* preview = new PicturePreview(&dialog);
    // Qt's own dialog lays itself out on a grid whose second row holds the list;
    // the preview takes a new column beside it.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount());
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &PicturePreview::ShowFile);
}

// A picture in the rows' own order, shrunk to the panel when it is larger. Only
// the fitted copy is made; the picture's rows are read in place.
QImage Fitted(const Bitmap& picture) {
    const QImage rows(picture.ImageData(), picture.Width(), picture.Height(),
                      static_cast<qsizetype>(picture.Stride()), QImage::Format_BGR888);
    QImage fitted =
        picture.Width() > kPreviewSide || picture.Height() > kPreviewSide
            ? rows.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : rows.copy();
    if (picture.Order() == RowOrder::BottomUp)
        fitted = fitted.mirrored(false, true);
    return fitted;
}

} // namespace

QStringList PictureNameFilters() {
    return {Entry(Msg::AllPictureFiles(), "*.bmp *.ico *.emf *.wmf"),
            Entry(Msg::BitmapKind(), "*.bmp"), Entry(Msg::IconKind(), "*.ico"),
            Entry(Msg::EnhancedMetafileKind(), "*.emf"), Entry(Msg::MetafileKind(), "*.wmf")};
}

PicturePreview::PicturePreview(QWidget* parent)
    : QFrame(parent), m_picture(new QLabel(this)), m_size(new QLabel(this)) {
    setFrameShape(QFrame::StyledPanel);
    m_picture->setFixedSize(kPreviewSide, kPreviewSide);
    m_picture->setAlignment(Qt::AlignCenter);
    m_size->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture);
    layout->addWidget(m_size);
    layout->addStretch();
    ShowFile(QString());
}

void PicturePreview::ShowFile(const QString& path) {
    Bitmap picture;
    if (QFileInfo(path).isFile()) {
        // A file that cannot be read simply has no preview.
        try {
            picture = ReadPictureFile(path.toStdString());
        } catch (...) {
            picture = Bitmap();
        }
    }
    if (picture.IsEmpty()) {
        m_picture->clear();
        m_size->setText(FromUtf8(Msg::NoPreview()));
        return;
    }
    m_picture->setPixmap(QPixmap::fromImage(Fitted(std::as_const(picture))));
    m_size->setText(FromUtf8(Msg::PreviewSize(picture.Width(), picture.Height())));
}

QString PicturePreview::SizeText() const {
    return m_size->text();
}

QPixmap PicturePreview::Shown() const {
    return m_picture->pixmap();
}

std::unique_ptr<QFileDialog> QtFileDialogs::MakeDialog(DialogKind kind,
                                                       const std::string& initialPath) const {
    auto dialog = std::make_unique<QFileDialog>();
    const Memory& memory = m_memory[Slot(kind)];
    // Qt's own dialog, as only it can carry the preview panel.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    // A name typed without an extension is used unchanged.
    dialog->setDefaultSuffix(QString());
    // Extensions match in any letter case, as the picture kinds do.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    const bool save = kind == DialogKind::SavePicture || kind == DialogKind::SaveColour;
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open colour-file dialog accepts a name that does not exist; reading it
    // then reports the missing file.
    dialog->setFileMode(kind == DialogKind::OpenPicture ? QFileDialog::ExistingFiles
                                                        : QFileDialog::AnyFile);

    if (IsPictureDialog(kind)) {
        const QStringList filters = PictureNameFilters();
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(memory.Filter.isEmpty() ? filters.front() : memory.Filter);
        AttachPreview(*dialog);
        if (kind == DialogKind::OpenPicture && !memory.Path.isEmpty())
            dialog->setDirectory(QFileInfo(memory.Path).absolutePath());
        if (kind == DialogKind::SavePicture && !initialPath.empty())
            dialog->selectFile(FromUtf8(initialPath));
    } else {
        dialog->setNameFilters({FromUtf8(Msg::ColourFileFilter())});
        dialog->selectFile(memory.Path.isEmpty() ? FromUtf8(Msg::ColourFileName()) : memory.Path);
    }
    return dialog;
}

std::vector<std::string> QtFileDialogs::TakeResult(DialogKind kind, const QFileDialog& accepted) {
    std::vector<std::string> paths;
    const QStringList files = accepted.selectedFiles();
    for (const QString& file : files)
        paths.push_back(QFileInfo(file).absoluteFilePath().toStdString());
    if (!paths.empty()) {
        Memory& memory = m_memory[Slot(kind)];
        memory.Filter = accepted.selectedNameFilter();
        memory.Path = QFileInfo(files.front()).absoluteFilePath();
    }
    return paths;
}

std::vector<std::string> QtFileDialogs::Run(DialogKind kind, const std::string& initialPath) {
    const auto dialog = MakeDialog(kind, initialPath);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return TakeResult(kind, *dialog);
}

std::optional<std::string> QtFileDialogs::First(const std::vector<std::string>& paths) {
    if (paths.empty())
        return std::nullopt;
    return paths.front();
}

std::vector<std::string> QtFileDialogs::OpenPictures() {
    return Run(DialogKind::OpenPicture, {});
}

std::optional<std::string> QtFileDialogs::SavePicture(const std::string& initialPath) {
    return First(Run(DialogKind::SavePicture, initialPath));
}

std::optional<std::string> QtFileDialogs::OpenColourFile() {
    return First(Run(DialogKind::OpenColour, {}));
}

std::optional<std::string> QtFileDialogs::SaveColourFile() {
    return First(Run(DialogKind::SaveColour, {}));
}

} // namespace rindel::ui
