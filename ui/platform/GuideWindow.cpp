#include "ui/platform/GuideWindow.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "ui/platform/Controls.h"
#include "ui/platform/WindowPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>

namespace rindel::ui {

namespace {

// The guide is some tens of kilobytes; a file far larger is no guide of ours, and is
// not read into memory whole.
constexpr qint64 kMaxGuideBytes = qint64{16} << 20;
const QSize kGuideSize(820, 720);

// Every heading gets the anchor its contents link names.
void NameHeadings(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty())
            continue;
        QTextCursor cursor(block);
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({HeadingAnchor(block.text())});
        cursor.mergeCharFormat(anchor);
    }
}

} // namespace

QString HeadingAnchor(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.trimmed()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            anchor += c.toLower();
        else if (c == u' ')
            anchor += u'-';
    }
    return anchor;
}

GuideWindow::GuideWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("fGuide");
    setWindowTitle(Text("使い方ガイド"));
    setModal(false);
    Browser = new QTextBrowser(this);
    Browser->setObjectName("Browser1");
    Browser->setOpenLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    connect(Browser, &QTextBrowser::anchorClicked, this, &GuideWindow::FollowLink);
    PlaceOnScreen(*this, kGuideSize);
}

void GuideWindow::ShowGuide(const std::string& path) {
    const QString file = QString::fromStdString(path);
    QFile guide(file);
    if (!guide.open(QIODevice::ReadOnly)) {
        // QFile keeps no errno; the file is there, so what stops it is most likely its
        // permission.
        const int code = QFileInfo(file).isReadable() ? EIO : EACCES;
        throw Error(Msg::FileOpen(path, Msg::SystemText(code)));
    }
    if (guide.size() > kMaxGuideBytes)
        throw Error(Msg::FileOpen(path, Msg::SystemText(EFBIG)));
    const QByteArray bytes = guide.read(kMaxGuideBytes + 1);
    if (bytes.size() > kMaxGuideBytes)
        throw Error(Msg::FileOpen(path, Msg::SystemText(EFBIG)));

    // Its pictures are the files beside it.
    const QString folder = QFileInfo(file).absolutePath();
    Browser->setSearchPaths({folder});
    Browser->document()->setBaseUrl(QUrl::fromLocalFile(folder + "/"));
    Browser->setMarkdown(QString::fromUtf8(bytes));
    NameHeadings(*Browser->document());
    m_path = path;
    show();
    raise();
    activateWindow();
}

void GuideWindow::FollowLink(const QUrl& url) {
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment())
        Browser->scrollToAnchor(url.fragment());
}

} // namespace rindel::ui
