#include "ui/uSMain1.h"

#include "ui/platform/ImageView.h"

#include <QHBoxLayout>

namespace rindel::ui {

TSubMain1::TSubMain1(QWidget* parent) : QDialog(parent) {
    setObjectName("SubMain1");
    setWindowTitle(QString::fromUtf8("指定色選択画面"));
    resize(690, 430);
    setMinimumSize(690, 430);
    move(270, 321);

    Image1 = new ImageView(this);
    Image1->setObjectName("Image1");
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedWidth(230);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Image1, 1);
    layout->addWidget(Panel1);
}

void TSubMain1::SetImage(const Bitmap& picture) {
    Bitmap copy;
    copy.TakeCopy(picture);
    Image1->SetPicture(copy);
}

} // namespace rindel::ui
