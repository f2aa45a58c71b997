#pragma once

#include <QFileInfo>
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

#include "app/mainwindowinterface.h"
#include "foundation/listedfiles.h"

namespace Ui {
class MainWindow;
}

class ExecutorBridge;
class QWheelEvent;

// The program's single top-level window: the file table with the quick-edit
// panel under it on the left, the canvas with its layer tabs and information
// bar on the right. It publishes the global window pointers while it exists.
class MainWindow : public QMainWindow, public MainWindowInterface {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The export writer's entry (see ExportWriter::export_image).
    static bool export_image(const QString& dst, const QString& work, const QString& src,
                             const ListedFiles& listed = ListedFiles());

    // What closing asks for the paths later starts have handed over and
    // that have not reached the list yet (and from then on turns later
    // starts away); none by default.
    void take_last_requests_with(std::function<QStringList()> take);

    void make_menus();
    void set_visible_items() override;
    int get_active_tab() override;
    void reload_current() override;
    QWidget* window_widget() override;
    const QFont& get_small_font() const override;

    // Every road into the file list ends here (see MainWindowInterface).
    void add_files(QList<QFileInfo>& files, const QString& mode) override;
    // A path from a desktop open event: gathered with the other open events
    // queued before the event loop next goes idle, and then all of them
    // opened by one open_paths.
    void open_event(const QString& path);
    // The paths of one start or one turn of open events, in one addition
    // (mode "hide"): a folder is walked, a file added, anything else ignored.
    void open_paths(const QStringList& paths);

    // Selects exactly the rows whose file name matches the wildcard pattern
    // as a whole, letter case aside.
    void select_by_name(const QString& pattern);

    QString prompt_for_folder(const QString& title) override;
    QString prompt_for_open(const QString& title) override;
    QStringList prompt_for_open_multiple(const QString& title) override;
    QString prompt_for_saveas(const QString& title, QString ext) override;

public slots:
    void slot_add_folder();
    void slot_add_files();
    void slot_add_list();
    void on_btn_remove_clicked();
    void on_btn_acquire_clicked();
    void on_tab_currentChanged(int index);
    void on_tbl_itemSelectionChanged();
    void on_btn_options_clicked();
    void on_btn_log_clicked();
    void on_btn_toggleselect_clicked();
    void slot_select_all();
    void slot_select_none();
    void slot_select_empty();
    void slot_select_specified();
    void slot_select_auto();
    void slot_select_invert();
    void slot_select_filter();
    void on_btn_editgroups_clicked() override;
    void on_btn_about_clicked();
    void on_btn_help_clicked();
    void on_btn_hints_clicked();
    void on_btn_focustocrop_clicked();
    void on_btn_focustoimage_clicked();
    void on_btn_zoomin_clicked();
    void on_btn_zoomout_clicked();
    void on_tab_tabBarDoubleClicked(int index);
    void slot_toggleoriginal();
    void slot_polished();
    void slot_hold_wheeled(QWheelEvent* e);
    void slot_periodic();
    void slot_color();
    void slot_shortcut();
    void slot_export_list();
    void slot_load_list();
    // The selected rows' scans split into one row a print.
    void slot_split_photos();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // The window-wide numbered shortcuts of the crop memories and action
    // groups.
    void make_shortcuts();
    // Crop memory n: the shown crop stored (and saved), or applied to the
    // selected rows, placed at the pointer as crop_alignmemorized says.
    void memorize_crop(int n);
    void apply_memorized_crop(int n);
    void remove_mask_tab();
    // Fits the crop or the whole picture as general_zoomtype asks; false
    // when it asks to keep the view where it was.
    bool follow_zoom_type();
    void update_count_label();
    void select_by_state(const QString& state);
    // Selects the rows, after clearing the selection when replace is set,
    // and shows the outcome once.
    void change_selection(const QVector<int>& rows, bool replace);
    void fill_color_menu();
    void apply_color_action(const QString& what);
    QList<QFileInfo> acquirable_files(const QString& folder, const QString& threshold) const;
    void open_pending_paths();
    // The paths of later starts that handed them over while this window
    // closes: listed before the list is saved.
    void list_last_requests();

    Ui::MainWindow* ui;
    // The executor's way to the table, canvas, layer tabs and panel.
    std::unique_ptr<ExecutorBridge> executor_bridge;
    QFont small_font;
    // The 60 s cycle of session saves; one timer, so extra saves never
    // start a second cycle.
    QTimer periodic_timer;
    bool session_read = false;
    std::function<QStringList()> last_requests;
};

// The main window while it exists, else null.
extern MainWindow* wnd_main;
