#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "app/editpanel.h"
#include "widgets/window.h"
#include "ui_quickeditwidget.h"

class QAbstractButton;

// The "Quick Edit" tool panel under the file table: crop and image tools as
// buttons, and four spin boxes that type the crop rectangle. Almost every
// button runs one line of command text on the selected rows through the
// executor. It registers itself as the views' edit_panel when built.
class QuickEditWidget : public QWidget, public EditPanel {
    Q_OBJECT

public:
    explicit QuickEditWidget(QWidget* parent = nullptr);
    ~QuickEditWidget() override;

    // Tools usable for the file table's present selection, the layer-tab
    // texts and the file label.
    void refresh_states() override;
    // The spin boxes show the canvas's crop; their change slots do not run.
    void update_spinners() override;

    QAbstractButton* picker() const override;
    void add_crop() override;
    void grow_crop() override;
    void shrink_crop() override;

    // Right-clicks on the panel: options pages and key changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The form; public because the main window, the executor and the
    // shortcut editor reach its buttons directly.
    Ui::QuickEditWidget ui;

public slots:
    void slot_rotate();
    void slot_rotate(double angle);
    void on_btn_rotateleft_clicked();
    void on_btn_rotateright_clicked();
    void on_btn_rotate_clicked();
    void on_btn_fliphorizontal_clicked();
    void on_btn_flipvertical_clicked();
    void on_btn_applycrop_clicked();
    void on_btn_restore_clicked();
    void on_btn_explore_clicked();
    void on_btn_copyview_clicked();
    void on_btn_previous_clicked();
    void on_btn_next_clicked();
    void on_btn_resize_clicked();
    void on_btn_addcrop_clicked();
    void on_btn_removecrop_clicked();
    void on_btn_grow_clicked();
    void on_btn_shrink_clicked();
    void on_btn_northup_clicked();
    void on_btn_northdown_clicked();
    void on_btn_southup_clicked();
    void on_btn_southdown_clicked();
    void on_btn_eastleft_clicked();
    void on_btn_eastright_clicked();
    void on_btn_westleft_clicked();
    void on_btn_westright_clicked();
    void on_btn_northmove_clicked();
    void on_btn_southmove_clicked();
    void on_btn_eastmove_clicked();
    void on_btn_westmove_clicked();
    void on_btn_cropfixed_clicked();
    void on_btn_croptrim_clicked();
    void on_btn_cropreshape_clicked();
    void on_btn_launch_clicked();
    void on_btn_autolight_clicked();
    void on_btn_autodark_clicked();
    void on_btn_autodocument_clicked();
    void on_btn_pastecropcoords_clicked();
    void on_btn_copycropcoords_clicked();
    void on_btn_frame_clicked();
    void on_btn_caption_clicked();
    void on_btn_fill_clicked();
    void on_btn_copycropimage_clicked();
    void on_btn_pasteimage_clicked();
    void on_btn_export_clicked();
    void on_btn_saveas_clicked();
    void on_btn_clean_clicked();
    void on_btn_touch_clicked();
    void on_btn_correcttilt_clicked();
    void on_btn_pick_clicked();
    void on_btn_group_clicked();
    void on_btn_edges_clicked();
    void on_btn_compute_clicked();
    void on_btn_colornegate_clicked();
    void on_btn_colortone_clicked();
    void on_btn_rgbnormalize_clicked();
    void on_btn_colorbalance_clicked();
    void on_btn_histogram_clicked();
    void on_btn_dotclean_clicked();
    void on_spn_x_valueChanged(int);
    void on_spn_y_valueChanged(int);
    void on_spn_w_valueChanged(int);
    void on_spn_h_valueChanged(int);
    // Runs 1 ms after a plain right-click: the options page of the clicked
    // tool, and the tool itself once the page is confirmed.
    void slot_options();
    // An item of the conversion menu of btn_convert.
    void slot_convert();

private:
    // Runs the command text on the selected rows; returns when all are done.
    static void run(const QString& title, const QString& text);
    // While the canvas is still decoding the row's picture, it shows the
    // previous row's: tools that take the shown image wait for it.
    static bool picture_pending();
    // The crop typed into the four spin boxes goes to the canvas and the row.
    void apply_spinners();
    void build_convert_menu();

    QImage kept_image;
    QWidget* clicked_widget = nullptr;
    U::Window panel_window;
};

// Command text of a crop-edge change: "adjust_crop " and the pattern, with h
// and v replaced by the adjust steps and every blank removed.
QString adjust(const QString& pattern);

// The image formats of a row's source and working copy: the source's suffix
// as written (the detected format when it has none) and the working copy's
// detected format (the source's when the copy does not exist), the latter in
// the letter case of the source's suffix.
void get_extensions(const QString& source, const QString& target, QString& source_ext,
                    QString& target_ext);
// The current row's working-copy format (target) or source format; "" when
// not exactly one row is selected.
QString get_extension(bool target);

// Lets the user give the button another one-letter key, releasing it from
// a button that holds it after asking; null does nothing.
void set_shortcut(QAbstractButton* button);

// The panel; null until the main window has built it.
extern QuickEditWidget* wnd_edit;
