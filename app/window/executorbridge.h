#pragma once

#include "engine/executor/executorhost.h"

class QTabWidget;

// The executor's way to the main window's file table, canvas, layer tabs
// and quick-edit panel. The main window owns one and installs it while it
// exists.
class ExecutorBridge : public ExecutorHost {
public:
    explicit ExecutorBridge(QTabWidget* layer_tabs);

    QList<int> selected_rows() const override;
    int current_row() const override;
    QString source(int row) const override;
    QString target(int row) const override;
    QString rect(int row) const override;
    QString exportname(int row) const override;
    void set_rect(int row, const QString& crop, int state) override;
    void set_exportname(int row, const QString& name) override;
    void set_crop_state(int row, int state) override;
    void make_export_names(const QList<int>& rows) override;

    void show_crop(const QRect& crop) override;
    void show_image(const QImage& image) override;
    void reload_current() override;

    QWidget* window() const override;
    void remove_mask_tab() override;
    void show_first_tab() override;
    void end_color_picking() override;
    void refresh_states() override;

private:
    QTabWidget* tabs;
};
