#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class AboutDialog;
}

// One tabbed dialog for three purposes: the end-user agreement at start, the
// usability tips, and the about box. Each entry point builds the dialog,
// keeps the tabs and buttons it needs and runs it modally.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // True at once, showing nothing, when confirm_eula records an earlier
    // acceptance; otherwise asks, and true only when the user agreed.
    static bool show_eula();
    // The usability tips over the main window.
    static void show_hints();
    // The about box with every tab over the main window.
    static void show_about();

protected:
    // A double click on the dialog's own surface does nothing.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private slots:
    void on_btn_ok_clicked();
    void on_btn_no_clicked();
    void on_btn_yes_clicked();
    void on_btn_sponsor_clicked();

private:
    // Removes every tab but the one given (null keeps them all) and shows
    // only the named buttons.
    void keep_only(QWidget* tab, const QList<QWidget*>& buttons);
    QString program_text() const;

    Ui::AboutDialog* ui;
};

// The whole resource decoded as UTF-8; empty when it does not exist.
QString read_resource_text(const QString& path);
