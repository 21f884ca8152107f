#pragma once

#include <QDialog>

class QLabel;

namespace rindel::ui {

// The version window: four fixed texts, no commands. Created hidden at start-up
// and shown modally by the main window as often as asked.
class TfVarsion : public QDialog {
    Q_OBJECT
public:
    explicit TfVarsion(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
};

} // namespace rindel::ui
