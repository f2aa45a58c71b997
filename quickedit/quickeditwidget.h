#pragma once

#include <QImage>
#include <QWidget>

#include "app/editpanel.h"
#include "foundation/window.h"
#include "ui_quickeditwidget.h"

// The "Quick Edit" tool panel under the file table: crop and image tools as
// buttons, and four spin boxes that type the crop rectangle. It registers
// itself as the views' edit_panel when built.
class QuickEditWidget : public QWidget, public EditPanel {
    Q_OBJECT

public:
    explicit QuickEditWidget(QWidget* parent = nullptr);
    ~QuickEditWidget() override;

    // Tools usable for the file table's present selection.
    void refresh_states() override;
    // The spin boxes show the canvas's crop; their change slots do not run.
    void update_spinners() override;

    QAbstractButton* picker() const override;
    void add_crop() override;
    void grow_crop() override;
    void shrink_crop() override;

    // The form; public because the main window, the executor and the
    // shortcut editor reach its buttons directly.
    Ui::QuickEditWidget ui;

public slots:
    void on_btn_addcrop_clicked();
    void on_btn_grow_clicked();
    void on_btn_shrink_clicked();
    void on_btn_pick_clicked();
    void on_spn_x_valueChanged(int);
    void on_spn_y_valueChanged(int);
    void on_spn_w_valueChanged(int);
    void on_spn_h_valueChanged(int);

private:
    // The crop typed into the four spin boxes goes to the canvas and the row.
    void apply_spinners();
    // The shown crop moved outwards by the adjust steps (inwards with -1).
    void resize_crop(int direction);

    QImage kept_image;
    QWidget* clicked_widget = nullptr;
    U::Window panel_window;
};

// The panel; null until the main window has built it.
extern QuickEditWidget* wnd_edit;
