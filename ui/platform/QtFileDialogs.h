#pragma once

#include "ui/platform/FileDialogs.h"

#include <QFileDialog>
#include <QFrame>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace rindel::ui {

// The picture dialogs' filter entries, in order; Qt separates patterns by blanks. The
// open dialog offers every format it reads first, then each format, then the kinds it
// has always offered; the save dialog the formats it writes, ビットマップ first.
QStringList OpenPictureFilters();
QStringList SavePictureFilters();
// The format a save-dialog entry writes; ビットマップ for any other text.
PictureFormat SaveFilterFormat(const QString& filter);
// The open colour-file dialog's entries: the colour file first, as it always was, then
// the other programs' tables and the pictures whose colours can be read as a table.
QStringList OpenColourFilters();

// The panel beside a picture dialog's list: the selected file scaled to fit with its
// size in pixels, or "(なし)" when it gives no picture. Every format is read, alpha
// shown, by ReadPreview: only what the small picture needs, its pixels the picture's
// own (nearest neighbour), so a huge file is shown at once; only regular files are
// opened, so a FIFO never blocks it. Reading never reports an error.
class PicturePreview : public QFrame {
    Q_OBJECT
public:
    explicit PicturePreview(QWidget* parent = nullptr);
    void ShowFile(const QString& path);
    QString SizeText() const;
    // The picture as shown; null when there is none.
    QPixmap Shown() const;

private:
    QLabel* m_picture;
    QLabel* m_size;
};

enum class DialogKind { OpenPicture, SavePicture, OpenColour, SaveColour };

// The four dialogs with QFileDialog (Qt's own, which can carry the preview). Each
// command builds its dialog afresh from what the same dialog remembered last time.
// Across runs each dialog remembers only its folder, in the user's settings.
class QtFileDialogs : public FileDialogs {
public:
    enum class Remember { ThisRun, AcrossRuns };
    explicit QtFileDialogs(Remember remember = Remember::ThisRun) : m_remember(remember) {}

    std::vector<std::string> OpenPictures() override;
    std::optional<PictureTarget> SavePicture(const std::string& initialPath) override;
    std::optional<std::string> OpenColourFile() override;
    std::optional<std::string> SaveColourFile() override;

    // The dialog as the next command would show it, not yet shown. initialPath is
    // the save-picture dialog's preset; the others ignore it.
    std::unique_ptr<QFileDialog> MakeDialog(DialogKind kind,
                                            const std::string& initialPath = {}) const;
    // The full paths an accepted dialog gives, in its order; remembers its filter
    // entry and path for the next time.
    std::vector<std::string> TakeResult(DialogKind kind, const QFileDialog& accepted);

private:
    struct Memory {
        QString Filter;
        QString Path;
    };
    std::vector<std::string> Run(DialogKind kind, const std::string& initialPath);
    static std::optional<std::string> First(const std::vector<std::string>& paths);
    // The folder the dialog was last closed in by an earlier run; empty when there is
    // none or it is no longer a folder.
    QString EarlierFolder(DialogKind kind) const;

    Remember m_remember;
    std::array<Memory, 4> m_memory;
};

} // namespace rindel::ui
