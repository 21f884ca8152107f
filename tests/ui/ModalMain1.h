#pragma once

#include "ui/uMain.h"

#include <QDialog>
#include <functional>

namespace rindel::ui::test {

// The main window with its modal showing played out: the window is shown, the steps
// of WhileShown run, and the window is closed.
class ModalMain1 : public TMain1 {
public:
    using TMain1::TMain1;
    std::function<void()> WhileShown;

protected:
    void ShowModal(QDialog& dialog) override {
        dialog.show();
        if (WhileShown)
            WhileShown();
        dialog.close();
    }
};

} // namespace rindel::ui::test
