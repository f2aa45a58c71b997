#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QList>

// The review of files about to be added. It works on the caller's list in
// place; exec returns 0 when the user cancels and non-zero on OK.
// Least form: it shows how many files are about to be added and asks OK or
// Cancel; the editing of the list comes with the full dialog.
class DropDialog : public QDialog {
    Q_OBJECT

public:
    DropDialog(QList<QFileInfo>& files, QWidget* parent);

private:
    QList<QFileInfo>& files;
};
