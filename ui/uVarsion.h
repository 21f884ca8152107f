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

    QLabel* Label1 = nullptr; // バージョン
    QLabel* Label2 = nullptr; // 作成日
    QLabel* Label3 = nullptr; // 最終更新日
    QLabel* Label4 = nullptr; // 製作者

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace rindel::ui
