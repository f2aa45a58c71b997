#pragma once

#include <QFileInfo>
#include <QFont>
#include <QList>
#include <QString>

class QAbstractButton;
class QTabWidget;

// What the quick-edit panel needs of the main window, which sits above it in
// the library stack. The main window implements it and installs it before it
// builds the panel; tests install their own. Until one is installed (null)
// the panel leaves the main window's widgets alone and its file actions that
// need the window do nothing. GUI thread only.
class PanelHost {
public:
    virtual ~PanelHost() = default;

    // The layer tabs beside the canvas: 0 "Copy", 1 the source, 2 "Mask".
    virtual QTabWidget* layer_tabs() const = 0;
    // The file list's remove button.
    virtual QAbstractButton* remove_button() const = 0;
    // The window's font two points smaller, for the panel's labels and spin boxes.
    virtual QFont small_font() const = 0;
    // Adds the files to the file table (modes "show", "option", "hide").
    virtual void add_files(QList<QFileInfo>& files, const QString& mode) = 0;
    // The save prompt with the image filters; "" when cancelled.
    virtual QString prompt_for_saveas(const QString& title, const QString& ext) = 0;
    // The action-group picker.
    virtual void edit_groups() = 0;

    // The host the panel works with, or null.
    static PanelHost* installed();
    // Installs the host (null removes it); the caller keeps ownership.
    static void install(PanelHost* host);
};
