#pragma once

#include <QList>
#include <QString>

#include "engine/cropper.h"

class QImage;
class QRect;
class QWidget;

// What the executor needs of the file table, the crop canvas, the quick-edit
// panel and the main window. Those live in libraries above the executor, so
// one bridge above them implements this interface and the main window
// installs it at start; the executor never includes them. Every call runs on
// the GUI thread.
class ExecutorHost {
public:
    virtual ~ExecutorHost() = default;

    // --- file table
    virtual QList<int> selected_rows() const = 0;
    // The one selected row, or -1 when none or several are selected.
    virtual int current_row() const = 0;
    // A job for the row as it is now: its source, working copy, crop and
    // export name.
    virtual Cropper job_for(int row) const = 0;
    // A job's results in its row: the crop with a crop state (-1 keeps the
    // row's state; an empty crop always gives 0) and the export name, which
    // is numbered further when a command changed it into a listed source or
    // another row's name of the batch. Returns the export name as stored.
    virtual QString store_results(int row, const QString& crop, int state,
                                  const QString& exportname) = 0;
    // Makes the export names of the rows from the stored export settings
    // and stores them in the table; a skipped row gets the empty name. The
    // batch's jobs then carry the listed sources for the export writer.
    virtual void make_export_names(const QList<int>& rows) = 0;
    // Whether another row has the row's source.
    virtual bool shares_source(int row) const = 0;
    // Rows for the further prints a split of the row left (pictures, in
    // order): each inserted below the row and the one before it, with the
    // row's source and negated flag, a new id from the workspace's counter
    // and no crop; the list is saved with them as the session (where there
    // is one), then each picture becomes its row's working copy. When no id
    // can be had the rows end there (the counter warned) and the pictures
    // left are deleted. Returns how many rows were inserted.
    virtual int insert_print_rows(int row, const QStringList& pictures) = 0;

    // --- views of the current row
    // Shows the crop on the canvas (an empty rectangle shows none).
    virtual void show_crop(const QRect& crop) = 0;
    // Shows the picture as the canvas's working-copy layer; a null picture
    // has the row's working copy, or its source, read again.
    virtual void show_picture(const QImage& picture) = 0;

    // --- main window and quick-edit panel
    // Parent of the progress dialog; may be null.
    virtual QWidget* window() const = 0;
    // Before a batch: removes the dust-mask layer tab when one is shown and
    // ends colour picking if the panel's picker is on.
    virtual void batch_starting() = 0;
    // After a batch, however it ended: saves the file table as the session
    // file (where there is one), refreshes the panel's states and makes the
    // working-copy layer tab current.
    virtual void batch_ended() = 0;

    // The host the executor works with; null until one is installed, and
    // then the executor queues nothing.
    static ExecutorHost* installed();
    // Installs the host (null removes it); the caller keeps ownership.
    static void install(ExecutorHost* host);
};
