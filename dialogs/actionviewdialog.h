#pragma once

#include <QDialog>

// The action-group picker over the nine action groups.
// Least form: it names the active group and closes; choosing, editing,
// importing and resetting the groups come with the full dialog.
class ActionViewDialog : public QDialog {
    Q_OBJECT

public:
    explicit ActionViewDialog(QWidget* parent);
};
