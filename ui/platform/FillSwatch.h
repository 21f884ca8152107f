#pragma once

#include "core/Rgb.h"

#include <QWidget>

#include <optional>

class QLineEdit;

namespace rindel::ui {

// A small square beside the three fill component edits showing the colour they
// give; empty while any of them is not a whole number in 0..255. It never reports
// anything: the execute command still gives the message.
class FillSwatch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 16;

    FillSwatch(const QLineEdit& red, const QLineEdit& green, const QLineEdit& blue,
               QWidget* parent);
    // The colour shown; nullopt when the square is empty.
    std::optional<Rgb> Shown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Follow();

    const QLineEdit& m_red;
    const QLineEdit& m_green;
    const QLineEdit& m_blue;
    std::optional<Rgb> m_shown;
};

} // namespace rindel::ui
