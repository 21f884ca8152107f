#pragma once

#include "core/Bitmap.h"

#include <QDialog>

namespace rindel::ui {

class ImageView;

// The colour picking window, shown modally by the main window and reused.
// Only what start-up and the main window need is here so far: the picture, the
// edits, the table and the picking commands are not built yet.
class TSubMain1 : public QDialog {
    Q_OBJECT
public:
    explicit TSubMain1(QWidget* parent = nullptr);

    // Called by the main window after the window has closed.
    void SetImage(const Bitmap& picture);

    ImageView* Image1 = nullptr;
    QWidget* Panel1 = nullptr;
};

} // namespace rindel::ui
