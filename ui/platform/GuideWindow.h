#pragma once

#include <QDialog>
#include <string>

class QTextBrowser;

namespace rindel::ui {

// The guide, rendered in a window of the program's own: headings, tables and the
// pictures beside it, with the contents' links leading to their headings. A desktop
// may have no program for a Markdown file, and the guide must open all the same.
// Not modal: the user reads it beside the main window.
class GuideWindow : public QDialog {
    Q_OBJECT
public:
    explicit GuideWindow(QWidget* parent = nullptr);

    // Reads the guide at path and shows it, raised over the program's windows. Raises
    // the file's read failure; the window is then left as it was.
    void ShowGuide(const std::string& path);
    // The guide's file shown last; empty before.
    const std::string& Shown() const { return m_path; }

    QTextBrowser* Browser = nullptr;

private:
    // A link of the contents scrolls to its heading; other links go nowhere: the desktop
    // may have nothing to open them with.
    void FollowLink(const QUrl& url);

    std::string m_path;
};

// The anchor a heading's link names, as the guide's contents write them: letters and
// digits kept (lower case), blanks as "-", other marks dropped.
QString HeadingAnchor(const QString& heading);

} // namespace rindel::ui
