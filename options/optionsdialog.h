#pragma once

#include <QDialog>

// The options dialog. Page -1 opens it with every page at the page last
// shown; a page of 0 or more is stored in last_page and only that page can
// be shown. exec returns 1 when the user confirmed.
// Least form: it names the page and answers OK or Cancel without changing a
// setting; the pages come with the full dialog.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(int page, QWidget* parent);
};
