#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QRegExp>
#include <QString>

namespace Ui {
class FilterDialog;
}

// A pattern text as it is kept: every line stripped of surrounding white
// space and carriage returns, empty lines dropped, no trailing newline.
QString trim(const QString& text);

// One case-insensitive wildcard pattern per non-empty line, in line order.
// Lines are taken as they stand: a line of blanks is a pattern of blanks.
QList<QRegExp> get_patterns(const QString& text);

// The file-name filter: two pattern texts kept for the life of the process
// (never in the settings file), the filter that applies them, and the small
// dialog that edits them.
class FilterDialog : public QDialog {
    Q_OBJECT

public:
    explicit FilterDialog(QWidget* parent = nullptr);
    ~FilterDialog() override;

    // The entries whose file name matches an include pattern and no exclude
    // pattern, in their order, duplicates kept; each enters at most once.
    static QList<QFileInfo> filter(const QList<QFileInfo>& files);
    // "*.jpg" to "*.tiff", one a line: the image types the program reads.
    static QString default_includes();

    static QString includes;
    static QString excludes;

private slots:
    void on_buttonBox_accepted();
    void on_btn_defaults_clicked();
    void on_btn_all_clicked();

private:
    Ui::FilterDialog* ui;
};
