#pragma once

#include <QDialog>

// The options dialog, opened on one page (0 or more) or on all (-1).
// For now a plain window with its title, OK and Cancel; it changes no option
// but the page last shown.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(int page, QWidget* parent = nullptr);
};
