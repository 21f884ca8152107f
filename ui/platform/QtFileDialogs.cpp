#include "ui/platform/QtFileDialogs.h"

#include "core/Bitmap.h"
#include "core/Messages.h"
#include "formats/FormatTable.h"
#include "formats/PictureFile.h"
#include "formats/Preview.h"
#include "ui/platform/WindowPlace.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QVBoxLayout>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rindel::ui {

namespace {

constexpr int kPreviewSide = 160;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString Entry(const std::string& description, const std::string& patterns) {
    return FromUtf8(description) + QStringLiteral(" (") + FromUtf8(patterns) + QStringLiteral(")");
}

std::string Patterns(std::span<const FormatDescriptor* const> formats) {
    return ExtensionsOf(formats, "*.", " ");
}

// A format's own entry, named as everywhere: the names need no translation.
QString Entry(const FormatDescriptor& format) {
    const FormatDescriptor* const one[] = {&format};
    return Entry(std::string(format.Name), Patterns(one));
}

// The formats with an entry of their own: all but BMP, whose entries are the dialogs'
// designed ones.
std::vector<const FormatDescriptor*> OwnEntries(Listed which) {
    std::vector<const FormatDescriptor*> formats = ListedFormats(which);
    std::erase_if(formats, [](const FormatDescriptor* format) {
        return format->Format == PictureFormat::Bmp;
    });
    return formats;
}

// The save dialog's entry of that text; none for the entries that save BMP.
const FormatDescriptor* SaveEntry(const QString& filter) {
    for (const FormatDescriptor* format : OwnEntries(Listed::Written)) {
        if (filter == Entry(*format))
            return format;
    }
    return nullptr;
}

// The extension the save dialog adds to a bare name under this entry; none under the
// entries that save BMP, whose rule has always been to use such a name unchanged.
QString SaveSuffix(const QString& filter) {
    const FormatDescriptor* format = SaveEntry(filter);
    return format ? FromUtf8(std::string(format->Extensions.front())) : QString();
}

std::size_t Slot(DialogKind kind) {
    return static_cast<std::size_t>(kind);
}

QString FolderKey(DialogKind kind) {
    static const char* const kKeys[] = {"OpenPicture", "SavePicture", "OpenColour", "SaveColour"};
    return QStringLiteral("Folders/") + QLatin1String(kKeys[Slot(kind)]);
}

QSettings RindelSettings() {
    return QSettings(QSettings::UserScope, QStringLiteral("Rindel"), QStringLiteral("Rindel"));
}

const QSize kPictureDialogSize(1000, 560);
const QSize kColourDialogSize(760, 480);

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

// The rows as stored, with their alpha where the picture has it. Without alpha they
// are read in place, so only the fitted copy is made.
QImage StoredImage(const Bitmap& picture) {
    const QImage rows(picture.ImageData(), picture.Width(), picture.Height(),
                      static_cast<qsizetype>(picture.Stride()), QImage::Format_BGR888);
    if (!picture.HasAlpha())
        return rows;
    QImage blended = rows.convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < picture.Height(); ++i) {
        auto* line = reinterpret_cast<QRgb*>(blended.scanLine(i));
        const std::uint8_t* alpha = picture.StoredAlphaRow(i);
        for (int x = 0; x < picture.Width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha[x]);
    }
    return blended;
}

// A preview, read at its shown size, upright.
QImage Upright(const Bitmap& picture) {
    QImage shown = StoredImage(picture).copy();
    if (picture.Order() == RowOrder::BottomUp)
        shown = shown.mirrored(false, true);
    return shown;
}

// The colour files' preset name, in the folder an earlier run left when there is one.
QString ColourPreset(const QString& folder) {
    const QString name = FromUtf8(Msg::ColourFileName());
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

} // namespace

// The entries the picture dialogs have always had, in their order.
QStringList BitmapDialogFilters() {
    return {Entry(Msg::AllPictureFiles(), "*.bmp *.ico *.emf *.wmf"),
            Entry(Msg::BitmapKind(), "*.bmp"), Entry(Msg::IconKind(), "*.ico"),
            Entry(Msg::EnhancedMetafileKind(), "*.emf"), Entry(Msg::MetafileKind(), "*.wmf")};
}

QStringList OpenPictureFilters() {
    QStringList filters{Entry(Msg::PictureFilesKind(), Patterns(WrittenFirst()))};
    for (const FormatDescriptor* format : OwnEntries(Listed::All))
        filters << Entry(*format);
    return filters + BitmapDialogFilters();
}

// The save dialog keeps its entries first, so that it opens as it always has and a
// picture is saved as BMP unless another format is chosen or typed.
QStringList SavePictureFilters() {
    QStringList filters = BitmapDialogFilters();
    for (const FormatDescriptor* format : OwnEntries(Listed::Written))
        filters << Entry(*format);
    return filters;
}

QStringList OpenColourFilters() {
    // The other programs' formats go by the names those programs give them.
    return {FromUtf8(Msg::ColourFileFilter()),
            Entry("GIMP Palette", "*.gpl"),
            Entry("HEX", "*.hex"),
            Entry("JASC-PAL", "*.pal"),
            Entry("Adobe Color Table", "*.act"),
            Entry("CVAT labelmap", "labelmap.txt"),
            OpenPictureFilters().front()};
}

PictureFormat SaveFilterFormat(const QString& filter) {
    const FormatDescriptor* format = SaveEntry(filter);
    return format ? format->Format : PictureFormat::Bmp;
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
    PreviewRead read;
    if (QFileInfo(path).isFile()) {
        // A file that cannot be read simply has no preview.
        try {
            read = ReadPreview(path.toStdString(), kPreviewSide);
        } catch (...) {
            read = PreviewRead();
        }
    }
    if (read.Picture.IsEmpty()) {
        m_picture->clear();
        m_size->setText(FromUtf8(Msg::NoPreview()));
        return;
    }
    m_picture->setPixmap(QPixmap::fromImage(Upright(std::as_const(read.Picture))));
    m_size->setText(FromUtf8(Msg::PreviewSize(read.Width, read.Height)));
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
    const QString earlier = memory.Path.isEmpty() ? EarlierFolder(kind) : QString();
    // Qt's own dialog, as only it can carry the preview panel.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    // A name typed without an extension is used unchanged; the save-picture dialog
    // gives it its entry's extension below.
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
        const QStringList filters =
            kind == DialogKind::OpenPicture ? OpenPictureFilters() : SavePictureFilters();
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(memory.Filter.isEmpty() ? filters.front() : memory.Filter);
        if (kind == DialogKind::SavePicture) {
            // Set before the dialog's own check for a file to replace, which then asks
            // about the name that is written.
            dialog->setDefaultSuffix(SaveSuffix(dialog->selectedNameFilter()));
            QFileDialog* shown = dialog.get();
            QObject::connect(
                shown, &QFileDialog::filterSelected, shown,
                [shown](const QString& filter) { shown->setDefaultSuffix(SaveSuffix(filter)); });
        }
        AttachPreview(*dialog);
        if (kind == DialogKind::OpenPicture && !memory.Path.isEmpty())
            dialog->setDirectory(QFileInfo(memory.Path).absolutePath());
        else if (!earlier.isEmpty())
            dialog->setDirectory(earlier);
        if (kind == DialogKind::SavePicture && !initialPath.empty())
            dialog->selectFile(FromUtf8(initialPath));
    } else if (kind == DialogKind::OpenColour) {
        const QStringList filters = OpenColourFilters();
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(memory.Filter.isEmpty() ? filters.front() : memory.Filter);
        dialog->selectFile(memory.Path.isEmpty() ? ColourPreset(earlier) : memory.Path);
    } else {
        dialog->setNameFilters({FromUtf8(Msg::ColourFileFilter())});
        dialog->selectFile(memory.Path.isEmpty() ? ColourPreset(earlier) : memory.Path);
    }
    // Qt's own size cuts the list's columns beside the preview, the more so at 2x
    // scaling: large enough for both, as far as the screen has room.
    PlaceOnScreen(*dialog, IsPictureDialog(kind) ? kPictureDialogSize : kColourDialogSize);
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
        if (m_remember == Remember::AcrossRuns)
            RindelSettings().setValue(FolderKey(kind), QFileInfo(memory.Path).absolutePath());
    }
    return paths;
}

QString QtFileDialogs::EarlierFolder(DialogKind kind) const {
    if (m_remember != Remember::AcrossRuns)
        return {};
    const QString folder = RindelSettings().value(FolderKey(kind)).toString();
    // A folder removed or made a file since, or a hand-edited value, starts as today.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
        return {};
    return QDir::cleanPath(folder);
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

std::optional<PictureTarget> QtFileDialogs::SavePicture(const std::string& initialPath) {
    const std::optional<std::string> path = First(Run(DialogKind::SavePicture, initialPath));
    if (!path)
        return std::nullopt;
    return PictureTarget{*path, SaveFilterFormat(m_memory[Slot(DialogKind::SavePicture)].Filter)};
}

std::optional<std::string> QtFileDialogs::OpenColourFile() {
    return First(Run(DialogKind::OpenColour, {}));
}

std::optional<std::string> QtFileDialogs::SaveColourFile() {
    return First(Run(DialogKind::SaveColour, {}));
}

} // namespace rindel::ui
