#pragma once

#include "dialogs/takennames.h"
#include "executor/executorhost.h"

class QTabWidget;

// The executor's way to the file table (wgt_table), the crop canvas
// (wgt_canvas), the quick-edit panel, the main window and its layer tabs.
// The main window owns one and installs it while it exists; the batch
// benchmark and the tests use it over a table of their own, where views,
// panel and window may be missing and are then left alone, as is the session
// file while SESSION_FILENAME is empty.
class ExecutorBridge : public ExecutorHost {
public:
    // layer_tabs: the main window's layer tabs, or null.
    explicit ExecutorBridge(QTabWidget* layer_tabs = nullptr);

    QList<int> selected_rows() const override;
    int current_row() const override;
    Cropper job_for(int row) const override;
    QString store_results(int row, const QString& crop, int state,
                          const QString& exportname) override;
    void make_export_names(const QList<int>& rows) override;
    bool shares_source(int row) const override;
    int insert_print_rows(int row, const QStringList& pictures) override;

    void show_crop(const QRect& crop) override;
    void show_picture(const QImage& picture) override;

    QWidget* window() const override;
    void batch_starting() override;
    void batch_ended() override;

    // Removes the Mask tab and deletes its page; the main window removes it
    // this way too.
    void remove_mask_tab();

protected:
    // Reached when the saved list already names a split's new rows and their
    // pictures are about to move in; a host built on the bridge may watch it.
    virtual void print_rows_saved() {}
    // Reached when the first new row has its picture and the others wait.
    virtual void first_print_placed() {}

private:
    QTabWidget* tabs;
    // The batch's export names and the listed sources, from its start.
    TakenNames taken;
};
