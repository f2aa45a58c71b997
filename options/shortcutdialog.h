#pragma once

#include <QDialog>

// The shortcut editor of the quick-edit buttons, and the start-up step that
// gives those buttons their stored keys.
// Least form: the buttons keep the keys of the panel's own form; the stored
// setup and the editor come with the full dialog.
class ShortcutDialog : public QDialog {
    Q_OBJECT

public:
    explicit ShortcutDialog(QWidget* parent);

    // Applies the stored keys of general_shortcuts to the quick-edit panel.
    static void assign_shortcuts();
};
