#pragma once

#include <QList>
#include <QString>

class QImage;
class QRect;
class QWidget;

// What the executor needs of the file table, the crop canvas, the quick-edit
// panel and the main window. Those live in libraries above the executor, so
// the main window implements this interface and installs it at start; the
// executor never includes them. Every call runs on the GUI thread.
class ExecutorHost {
public:
    virtual ~ExecutorHost() = default;

    // --- file table
    virtual QList<int> selected_rows() const = 0;
    // The one selected row, or -1 when none or several are selected.
    virtual int current_row() const = 0;
    virtual QString source(int row) const = 0;
    virtual QString target(int row) const = 0;
    virtual QString rect(int row) const = 0;
    virtual QString exportname(int row) const = 0;
    // State -1 keeps the row's crop state (an empty crop still gives 0).
    virtual void set_rect(int row, const QString& crop, int state) = 0;
    virtual void set_exportname(int row, const QString& name) = 0;
    virtual void set_crop_state(int row, int state) = 0;
    // Makes the export names of the rows from the stored export settings
    // and stores them in the table; a skipped row gets the empty name.
    virtual void make_export_names(const QList<int>& rows) = 0;

    // --- views
    // Shows the crop on the canvas (an empty rectangle shows none).
    virtual void show_crop(const QRect& crop) = 0;
    // Shows the image as the canvas's working-copy layer.
    virtual void show_image(const QImage& image) = 0;
    // Reads the current row's working copy, or its source, again.
    virtual void reload_current() = 0;

    // --- main window and quick-edit panel
    // Parent of the progress dialog; may be null.
    virtual QWidget* window() const = 0;
    // Removes the dust-mask layer tab when one is shown.
    virtual void remove_mask_tab() = 0;
    // Makes the working-copy layer tab current.
    virtual void show_first_tab() = 0;
    // Ends colour picking if the panel's picker is on.
    virtual void end_color_picking() = 0;
    virtual void refresh_states() = 0;

    // The host the executor works with; null until one is installed, and
    // then the executor queues nothing.
    static ExecutorHost* installed();
    // Installs the host (null removes it); the caller keeps ownership.
    static void install(ExecutorHost* host);
};
