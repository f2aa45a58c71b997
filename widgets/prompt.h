#pragma once

#include <QString>

class QWidget;

namespace U {

// Modal message boxes over a parent widget (null: parentless boxes).
class Prompt {
public:
    explicit Prompt(QWidget* parent = nullptr);

    // buttons: the letters Y, N, C of the buttons shown, then optionally a
    // comma and the default (of Y, N, C found there the last wins), such as
    // "YNC,C". Answers 'Y' for Yes, 'N' for No, 'C' for anything else.
    char ask(const QString& text, const QString& buttons, const QString& title) const;
    // A warning box, or a critical-error box, with one OK button.
    void warn(const QString& text, const QString& title, bool critical = false) const;
    // An information box with one OK button.
    void remind(const QString& text, const QString& title) const;

protected:
    QWidget* parent_widget;
};

} // namespace U
