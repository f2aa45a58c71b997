#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include "engine/executor/executorhost.h"

// One selected file-table row for the executor, whose results go to the
// canvas as the main window's would. Records the images shown and the
// reloads, so a test can tell what the commands did.
class ColorHost : public ExecutorHost {
public:
    QString source_path;
    QString target_path;
    QList<QImage> shown;
    int reloads = 0;

    QList<int> selected_rows() const override { return {0}; }
    int current_row() const override { return 0; }
    QString source(int row) const override { return row == 0 ? source_path : QString(); }
    QString target(int row) const override { return row == 0 ? target_path : QString(); }
    QString rect(int) const override { return QString(); }
    QString exportname(int) const override { return QString(); }
    void set_rect(int, const QString&, int) override {}
    void set_exportname(int, const QString&) override {}
    void set_crop_state(int, int) override {}
    void make_export_names(const QList<int>&) override {}
    void show_crop(const QRect&) override {}
    void show_image(const QImage& image) override;
    void reload_current() override { ++reloads; }
    QWidget* window() const override { return nullptr; }
    void remove_mask_tab() override {}
    void show_first_tab() override {}
    void end_color_picking() override {}
    void refresh_states() override {}
};
