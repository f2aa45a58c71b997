#include "quickedit/quickeditwidget.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputDialog>
#include <QMap>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include "app/canvas.h"
#include "app/exportwriter.h"
#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "dialogs/balancedialog.h"
#include "dialogs/cropdialog.h"
#include "dialogs/exportdialog.h"
#include "dialogs/histogramdialog.h"
#include "dialogs/tonedialog.h"
#include "engine/cleaner.h"
#include "engine/executor/executordialog.h"
#include "engine/xform.h"
#include "foundation/widgets/logwindow.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "options/optionsdialog.h"
#include "quickedit/touchdialog.h"

QuickEditWidget* wnd_edit = nullptr;

namespace {

// The last image the panel put on the clipboard and its format extension:
// pasting that image back keeps its format.
QImage copied_image;
QString copied_format;

// The angle waiting to be previewed on the canvas; any value above
// no_preview means none is waiting.
constexpr double no_preview = 360.0;
constexpr double idle_angle = 1000.0;
double slot_angle = idle_angle;
constexpr int preview_delay_ms = 500;

// Pasted images become files clipboard_001 ... clipboard_10000.
const int max_clipboard_number = 10000;

// The keys a right-click can give a tool: none, then the letters without V
// (the trim key), Q before P.
const QString key_letters = ",A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,Q,P,R,S,T,U,W,X,Y,Z";

// The options page that governs each tool; btn_group opens the action groups.
int options_page(const QString& name)
{
    static const QMap<QString, int> pages = {
        {"btn_fill", 0},         {"btn_cropfixed", 4},     {"btn_grow", 6},
        {"btn_shrink", 6},       {"btn_croptrim", 7},      {"btn_cropreshape", 8},
        {"btn_autodark", 9},     {"btn_autolight", 9},     {"btn_autodocument", 9},
        {"btn_resize", 11},      {"btn_colortone", 12},    {"btn_rgbnormalize", 12},
        {"btn_frame", 13},       {"btn_caption", 14},      {"btn_clean", 15},
    };
    return pages.value(name, -1);
}

QString key_text(const QAbstractButton* button)
{
    return button->shortcut().toString(QKeySequence::PortableText);
}

QString detected_format(const QString& path)
{
    return QString::fromLatin1(QImageReader::imageFormat(path));
}

void enable(const QList<QWidget*>& widgets, bool enabled)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(enabled);
}

MainWindowInterface* host()
{
    return main_window_interface;
}

// The main window's widgets the panel changes, by their object names.
template <typename T>
T* main_window_child(const char* name)
{
    QWidget* window = main_window_widget();
    return window != nullptr ? window->findChild<T*>(name) : nullptr;
}

QTabWidget* layer_tabs()
{
    return main_window_child<QTabWidget>("tab");
}

int active_tab()
{
    return host() != nullptr ? host()->get_active_tab() : 0;
}

int current_row()
{
    return wgt_table != nullptr ? wgt_table->current_row() : -1;
}

// Whether the last cleaning kept a mask with a spot in it: one in which
// nothing was found is no mask to show.
bool mask_has_spots()
{
    QMutexLocker locker(&Cleaner::lock);
    const Image& mask = Cleaner::last_mask;
    return !mask.is_empty()
           && std::any_of(mask.data, mask.data + mask.size, [](uchar v) { return v != 0; });
}

// The first free name clipboard_NNN.format in folder: neither on disk nor a
// row's source; "" when all are taken.
QString free_clipboard_name(const QString& folder, const QString& format)
{
    for (int i = 1; i <= max_clipboard_number; ++i) {
        const QString name =
            folder + QString("/clipboard_%1.").arg(i, 3, 10, QChar('0')) + format;
        if (QFileInfo::exists(name))
            continue;
        if (wgt_table != nullptr && wgt_table->contains(QDir::toNativeSeparators(name)))
            continue;
        return name;
    }
    return QString();
}

} // namespace

QuickEditWidget::QuickEditWidget(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    panel_window.setup(this);
    ui.btn_dotclean->setVisible(QCoreApplication::arguments().value(1) == "-clean_dots");
    panel_window.use_platform_key_names();
    if (host() != nullptr) {
        const QFont font = host()->get_small_font();
        for (QWidget* widget : panel_window.children("lbl_,spn_"))
            widget->setFont(font);
    }
    // From here on the canvas reads the picker button and the crop rectangle
    // reaches the spin boxes.
    edit_panel = this;
    // Twice, so that display_edgecontrols ends at its stored meaning as 0 or 1.
    on_btn_edges_clicked();
    on_btn_edges_clicked();
    refresh_states();
    // Presses a child does not take reach the panel. A disabled button takes
    // them all, though, so the panel watches its buttons too: a right-click
    // on a disabled tool still opens its options page.
    installEventFilter(this);
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->installEventFilter(this);
    build_convert_menu();
}

QuickEditWidget::~QuickEditWidget()
{
    if (edit_panel == this)
        edit_panel = nullptr;
}

void QuickEditWidget::build_convert_menu()
{
    const QStringList formats = {"jpeg", "png", "bmp", "tiff"};
    const QStringList depths = {"24 bit color", "8 bit color", "8 bit gray scale", "1 bit mono"};
    for (const QString& text : formats)
        panel_window.add_menu_item("1slot_convert()", ui.btn_convert, text, "");
    QAction* separator = new QAction(ui.btn_convert);
    separator->setSeparator(true);
    panel_window.add_menu_item(ui.btn_convert, separator);
    for (const QString& text : depths)
        panel_window.add_menu_item("1slot_convert()", ui.btn_convert, text, "");
}

// --- running commands

void QuickEditWidget::run(const QString& title, const QString& text)
{
    // Built on the stack: the batch runs in the constructor, and the
    // destructor refreshes the panel.
    ExecutorDialog executor(title, text);
}

bool QuickEditWidget::picture_pending()
{
    return wgt_canvas != nullptr && wgt_canvas->is_loading();
}

QString adjust(const QString& pattern)
{
    QString text = pattern;
    text.replace("h", options.sval("adjust_horizontalstep"));
    text.replace("v", options.sval("adjust_verticalstep"));
    text.remove(' ');
    return "adjust_crop " + text;
}

// --- the enabling rules and the spin boxes

void QuickEditWidget::refresh_states()
{
    const int count = wgt_table != nullptr ? wgt_table->selected_count() : 0;
    const int row = current_row();
    const QString source = wgt_table != nullptr ? wgt_table->source(row) : QString();
    const QString target = wgt_table != nullptr ? wgt_table->target(row) : QString();
    const bool none = count == 0;
    const bool one = count == 1;
    const bool many = count > 1;
    const bool crop = one && row >= 0 && !wgt_table->rect(row).isEmpty();

    ui.btn_autodark->setVisible(options["display_autodark"] != 0);
    ui.btn_autolight->setVisible(options["display_autolight"] != 0);
    ui.btn_autodocument->setVisible(options["display_autodocument"] != 0);

    ui.lbl_file->setText("<b>File</b>");
    ui.lbl_file->setToolTip("");
    QTabWidget* tabs = layer_tabs();
    if (tabs != nullptr && tabs->count() >= 2) {
        tabs->setTabText(0, one ? "Copy" : "");
        tabs->setTabText(1, one ? "Original" : "");
    }
    if (QAbstractButton* remove = main_window_child<QAbstractButton>("btn_remove"))
        remove->setEnabled(!none);

    enable({ui.frm_file, ui.frm_xform, ui.frm_crop, ui.frm_colors}, !none);
    enable({ui.btn_export, ui.btn_restore}, one || many);
    enable({ui.btn_saveas, ui.btn_launch, ui.btn_explore, ui.btn_next, ui.btn_previous}, one);
    enable({ui.btn_addcrop}, many || (one && !crop));
    enable({ui.btn_removecrop, ui.btn_croptrim, ui.btn_cropreshape, ui.btn_grow, ui.btn_shrink,
            ui.frm_adjust, ui.btn_fill},
           many || crop);
    enable({ui.btn_autodark, ui.btn_autolight, ui.btn_cropfixed, ui.btn_pastecropcoords},
           many || one);
    enable({ui.btn_copycropcoords, ui.spn_x, ui.spn_y, ui.spn_w, ui.spn_h, ui.btn_copycropimage},
           crop);
    enable({ui.btn_frame, ui.btn_caption, ui.btn_clean, ui.btn_touch, ui.btn_correcttilt,
            ui.btn_group},
           many || one);
    enable({ui.btn_copyview, ui.btn_colortone, ui.btn_colorbalance, ui.btn_histogram, ui.btn_pick},
           one);
    ui.btn_pasteimage->setEnabled(true);

    if (wgt_canvas != nullptr && wgt_canvas->get_color_button() != nullptr)
        wgt_canvas->get_color_button()->setVisible(ui.btn_pick->isChecked());

    if (!one)
        return;
    QString source_ext;
    QString target_ext;
    get_extensions(source, target, source_ext, target_ext);
    if (tabs != nullptr && tabs->count() >= 2) {
        tabs->setTabText(0, "Copy - " + target_ext);
        tabs->setTabText(1, "Original - " + source_ext);
    }
    ui.lbl_file->setText("<b>File:</b> " + source);
    ui.lbl_file->setToolTip(source);
}

void QuickEditWidget::update_spinners()
{
    const QRect c = wgt_canvas != nullptr ? wgt_canvas->get_crop() : QRect();
    {
        const QSignalBlocker x(ui.spn_x);
        const QSignalBlocker y(ui.spn_y);
        const QSignalBlocker w(ui.spn_w);
        const QSignalBlocker h(ui.spn_h);
        ui.spn_x->setValue(c.left());
        ui.spn_y->setValue(c.top());
        ui.spn_w->setValue(c.width());
        ui.spn_h->setValue(c.height());
        ui.spn_w->setToolTip(QString("X2 : %1").arg(c.left() + c.width() - 1));
        ui.spn_h->setToolTip(QString("Y2 : %1").arg(c.top() + c.height() - 1));
    }
    // Whatever they were before, the spin boxes report changes again.
    for (QSpinBox* spin : {ui.spn_x, ui.spn_y, ui.spn_w, ui.spn_h})
        spin->blockSignals(false);
}

void QuickEditWidget::on_spn_x_valueChanged(int)
{
    apply_spinners();
}

void QuickEditWidget::on_spn_y_valueChanged(int)
{
    apply_spinners();
}

void QuickEditWidget::on_spn_w_valueChanged(int)
{
    apply_spinners();
}

void QuickEditWidget::on_spn_h_valueChanged(int)
{
    apply_spinners();
}

void QuickEditWidget::apply_spinners()
{
    if (wgt_canvas == nullptr || wgt_table == nullptr)
        return;
    wgt_canvas->set_crop(
        QRect(ui.spn_x->value(), ui.spn_y->value(), ui.spn_w->value(), ui.spn_h->value()));
    wgt_table->set_crop_state(-1, 2);
}

void get_extensions(const QString& source, const QString& target, QString& source_ext,
                    QString& target_ext)
{
    source_ext = QFileInfo(source).suffix();
    if (source_ext.isEmpty())
        source_ext = detected_format(source);
    target_ext = QFileInfo::exists(target) ? detected_format(target) : source_ext;
    if (target_ext.isEmpty())
        return;
    const bool upper = !source_ext.isEmpty() && source_ext.at(0).isLetter()
                       && source_ext.at(0).isUpper();
    target_ext = upper ? target_ext.toUpper() : target_ext.toLower();
}

QString get_extension(bool target)
{
    const int row = current_row();
    if (row < 0)
        return QString();
    const QString source = wgt_table->source(row);
    QString work = wgt_table->target(row);
    if (!QFileInfo::exists(work))
        work = source;
    QString source_ext;
    QString target_ext;
    get_extensions(source, work, source_ext, target_ext);
    return target ? target_ext : source_ext;
}

// --- the views' calls

QAbstractButton* QuickEditWidget::picker() const
{
    return ui.btn_pick;
}

void QuickEditWidget::add_crop()
{
    on_btn_addcrop_clicked();
}

void QuickEditWidget::grow_crop()
{
    on_btn_grow_clicked();
}

void QuickEditWidget::shrink_crop()
{
    on_btn_shrink_clicked();
}

// --- one-command buttons

void QuickEditWidget::on_btn_rotateleft_clicked()
{
    run("Rotating", "rotate -90");
}

void QuickEditWidget::on_btn_rotateright_clicked()
{
    run("Rotating", "rotate 90");
}

void QuickEditWidget::on_btn_fliphorizontal_clicked()
{
    run("Flipping Horizontally", "flip horizontal");
}

void QuickEditWidget::on_btn_flipvertical_clicked()
{
    run("Flipping Vertically", "flip vertical");
}

void QuickEditWidget::on_btn_applycrop_clicked()
{
    run("Applying Crop", "apply_crop");
}

void QuickEditWidget::on_btn_restore_clicked()
{
    run("Restoring From Originals", "restore");
}

void QuickEditWidget::on_btn_resize_clicked()
{
    run("Resizing", "resize");
}

void QuickEditWidget::on_btn_addcrop_clicked()
{
    run("Adding Crop", "set_crop 0;0;100%;100%");
}

void QuickEditWidget::on_btn_removecrop_clicked()
{
    run("Removing Crop", "remove_crop");
}

void QuickEditWidget::on_btn_grow_clicked()
{
    run("Growing Crop", adjust("-h;-v;h;v"));
}

void QuickEditWidget::on_btn_shrink_clicked()
{
    run("Shrinking Crop", adjust("h;v;-h;-v"));
}

void QuickEditWidget::on_btn_northup_clicked()
{
    run("Adjusting Crop", adjust("0;-v;0;0"));
}

void QuickEditWidget::on_btn_northdown_clicked()
{
    run("Adjusting Crop", adjust("0;v;0;0"));
}

void QuickEditWidget::on_btn_southup_clicked()
{
    run("Adjusting Crop", adjust("0;0;0;-v"));
}

void QuickEditWidget::on_btn_southdown_clicked()
{
    run("Adjusting Crop", adjust("0;0;0;v"));
}

void QuickEditWidget::on_btn_eastleft_clicked()
{
    run("Adjusting Crop", adjust("0;0;-h;0"));
}

void QuickEditWidget::on_btn_eastright_clicked()
{
    run("Adjusting Crop", adjust("0;0;h;0"));
}

void QuickEditWidget::on_btn_westleft_clicked()
{
    run("Adjusting Crop", adjust("-h;0;0;0"));
}

void QuickEditWidget::on_btn_westright_clicked()
{
    run("Adjusting Crop", adjust("h;0;0;0"));
}

void QuickEditWidget::on_btn_northmove_clicked()
{
    run("Adjusting Crop", adjust("0;-v;0;-v"));
}

void QuickEditWidget::on_btn_southmove_clicked()
{
    run("Adjusting Crop", adjust("0;v;0;v"));
}

void QuickEditWidget::on_btn_eastmove_clicked()
{
    run("Adjusting Crop", adjust("h;0;h;0"));
}

void QuickEditWidget::on_btn_westmove_clicked()
{
    run("Adjusting Crop", adjust("-h;0;-h;0"));
}

void QuickEditWidget::on_btn_cropfixed_clicked()
{
    run("Applying Fixed Crop", "fixed_crop");
}

void QuickEditWidget::on_btn_croptrim_clicked()
{
    run("Trimming Crop", "trim_crop");
}

void QuickEditWidget::on_btn_cropreshape_clicked()
{
    run("Reshaping Crop", "reshape_crop");
}

void QuickEditWidget::on_btn_autolight_clicked()
{
    run("Detecting Light Colored Margins", "detect_crop light");
}

void QuickEditWidget::on_btn_autodark_clicked()
{
    run("Detecting Dark Colored Margins", "detect_crop dark");
}

void QuickEditWidget::on_btn_autodocument_clicked()
{
    run("Detecting Document Crops", "detect_crop document");
}

void QuickEditWidget::on_btn_frame_clicked()
{
    run("Adding Frame", "frame");
}

void QuickEditWidget::on_btn_caption_clicked()
{
    run("Adding Caption", "caption");
}

void QuickEditWidget::on_btn_fill_clicked()
{
    run("Filling Crop", "fill");
}

void QuickEditWidget::on_btn_correcttilt_clicked()
{
    run("Correcting Tilt", "untilt");
}

void QuickEditWidget::on_btn_colornegate_clicked()
{
    run("Negating Colors", "recolor negate");
}

void QuickEditWidget::on_btn_rgbnormalize_clicked()
{
    run("Recoloring", "recolor normalize");
}

void QuickEditWidget::on_btn_dotclean_clicked()
{
}

// --- panel controls and the selection

void QuickEditWidget::on_btn_edges_clicked()
{
    const int shown = options["display_edgecontrols"] == 0 ? 1 : 0;
    options.set("display_edgecontrols", shown);
    ui.frm_edges->setVisible(shown == 1);
    ui.btn_edges->setIcon(
        QIcon(shown == 1 ? ":/icons/double_up.png" : ":/icons/double_down.png"));
}

void QuickEditWidget::on_btn_previous_clicked()
{
    const int row = current_row();
    if (row > 0)
        wgt_table->select_row(row - 1);
}

void QuickEditWidget::on_btn_next_clicked()
{
    const int row = current_row();
    if (row < 0 || row == wgt_table->row_count() - 1)
        return;
    wgt_table->select_row(row + 1);
}

// --- clipboard

void QuickEditWidget::on_btn_copycropcoords_clicked()
{
    const int row = current_row();
    if (row < 0)
        return;
    QGuiApplication::clipboard()->setText(wgt_table->rect(row));
}

void QuickEditWidget::on_btn_pastecropcoords_clicked()
{
    if (string_to_rect(QGuiApplication::clipboard()->text()).isNull())
        return;
    run("Pasting Crop Coordinates", "paste_crop");
}

void QuickEditWidget::on_btn_copyview_clicked()
{
    if (current_row() < 0 || wgt_canvas == nullptr || picture_pending())
        return;
    if (active_tab() != 0) {
        copied_image = wgt_canvas->get_original();
        copied_format = get_extension(false);
    } else {
        copied_image = wgt_canvas->get_image();
        copied_format = get_extension(true);
    }
    QGuiApplication::clipboard()->setImage(copied_image);
}

void QuickEditWidget::on_btn_copycropimage_clicked()
{
    if (wgt_canvas == nullptr || picture_pending())
        return;
    copied_image = wgt_canvas->get_cropped_image();
    copied_format = get_extension(true);
    QGuiApplication::clipboard()->setImage(copied_image);
}

void QuickEditWidget::on_btn_pasteimage_clicked()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || clipboard->mimeData() == nullptr
        || !clipboard->mimeData()->hasImage())
        return;
    const QImage image = clipboard->image();
    if (image.isNull())
        return;
    QString format = "png";
    if (image == copied_image && !copied_format.isEmpty())
        format = copied_format;

    const QString folder = options.sval("workspace_folder") + "/clipboard";
    QDir().mkpath(folder);
    QString name = free_clipboard_name(QDir(folder).absolutePath(), format);
    if (name.isEmpty())
        return;
    name = QDir::toNativeSeparators(name);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (Xform::write(image, name, format, 100)) {
        if (host() != nullptr) {
            QList<QFileInfo> files = {QFileInfo(name)};
            host()->add_files(files, "hide");
        }
        if (wgt_table != nullptr) {
            wgt_table->select_none();
            wgt_table->select_row(wgt_table->row_count() - 1);
        }
    } else {
        panel_window.warn("Could not save clipboard image to " + name, "Error", true);
    }
    QApplication::restoreOverrideCursor();
}

// --- file actions

void QuickEditWidget::on_btn_saveas_clicked()
{
    const int row = current_row();
    if (row < 0 || host() == nullptr)
        return;
    const QString source = wgt_table->source(row);
    QString work = wgt_table->target(row);
    if (!QFileInfo::exists(work))
        work = source;
    QString source_ext;
    QString target_ext;
    get_extensions(source, work, source_ext, target_ext);
    const QString name = host()->prompt_for_saveas("Select Destination File", target_ext);
    if (name.isEmpty())
        return;
    if (!ExportWriter::export_image(name, work, source))
        LogWindow::warn("Error saving file " + name);
}

void QuickEditWidget::on_btn_explore_clicked()
{
    const int row = current_row();
    if (row < 0)
        return;
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFileInfo(wgt_table->source(row)).absolutePath()));
}

void QuickEditWidget::on_btn_launch_clicked()
{
    const int row = current_row();
    if (row < 0)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(wgt_table->source(row)));
}

void QuickEditWidget::on_btn_export_clicked()
{
    if (wgt_table == nullptr)
        return;
    const QList<int> rows = wgt_table->selected_rows();
    if (rows.isEmpty())
        return;
    ExportDialog dialog(this, rows);
    dialog.exec();
}

// --- tools with a dialog

void QuickEditWidget::slot_rotate()
{
    if (slot_angle > no_preview)
        return;
    const double angle = slot_angle;
    slot_angle = idle_angle;
    if (wgt_canvas == nullptr || picture_pending() || kept_image.isNull())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Always from the kept image, never the last preview, so errors do not add up.
    QImage preview = kept_image;
    Xform::rotate(preview, angle);
    wgt_canvas->set_image(preview);
    QApplication::restoreOverrideCursor();
}

void QuickEditWidget::slot_rotate(double angle)
{
    // One timer for the program; its one connection follows the panel.
    static QTimer* timer = nullptr;
    static QPointer<QuickEditWidget> connected;
    if (timer == nullptr) {
        timer = new QTimer;
        timer->setSingleShot(true);
    }
    if (connected != this) {
        timer->disconnect();
        connect(timer, &QTimer::timeout, this, QOverload<>::of(&QuickEditWidget::slot_rotate));
        connected = this;
    }
    slot_angle = angle;
    // Only a value left alone for the whole wait is previewed.
    timer->start(preview_delay_ms);
}

void QuickEditWidget::on_btn_rotate_clicked()
{
    kept_image = wgt_canvas != nullptr ? wgt_canvas->get_image() : QImage();
    QInputDialog dialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                  | Qt::WindowCloseButtonHint);
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setWindowTitle("Enter Value");
    dialog.setLabelText("Rotation Angle");
    dialog.setDoubleRange(-180, 180);
    dialog.setDoubleDecimals(1);
    dialog.setDoubleValue(0);
    U::Window::fit_to_title(&dialog);
    // While the row's picture is still on its way the canvas shows another
    // one: there is nothing to preview on, though the command may run.
    const bool preview =
        wgt_table != nullptr && wgt_table->selected_count() < 2 && !picture_pending();
    if (preview) {
        connect(&dialog, &QInputDialog::doubleValueChanged, this,
                QOverload<double>::of(&QuickEditWidget::slot_rotate));
        slot_rotate(dialog.doubleValue());
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // A preview still waiting would paint over the result, or over the
    // image Cancel puts back.
    slot_angle = idle_angle;
    // A drawn preview goes before the command runs too: should the command
    // fail, the canvas still shows the working copy as it is.
    if (preview && wgt_canvas != nullptr
        && wgt_canvas->get_image().cacheKey() != kept_image.cacheKey())
        wgt_canvas->set_image(kept_image);
    kept_image = QImage();
    if (accepted)
        run("Rotating", QString("rotate %1").arg(dialog.doubleValue(), 0, 'g', 6));
}

void QuickEditWidget::slot_convert()
{
    const QAction* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    QString text = action->text();
    text.replace(' ', '_');
    run("Converting", "convert " + text);
}

void QuickEditWidget::on_btn_clean_clicked()
{
    if (options["confirm_dustclean"] == 0) {
        panel_window.remind("Dust spot removal is a CPU intensive task, and can take long. You "
                            "can set 'Operation Timeout' in general options if you like.",
                            "Information");
        options.set("confirm_dustclean", 1);
    }
    const bool crop_only = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    const QString command = crop_only ? "clean_crop" : "clean";
    Cleaner::clear_mask();
    run("Cleaning Dust", command);
    if (crop_only || wgt_table == nullptr || wgt_table->selected_rows().size() != 1)
        return;
    QTabWidget* tabs = layer_tabs();
    if (!mask_has_spots() || tabs == nullptr || wgt_canvas == nullptr)
        return;
    const QImage mask = Cleaner::get_mask();
    if (mask.isNull())
        return;
    tabs->addTab(new QWidget, "Mask");
    wgt_canvas->set_mask_picture(mask);
}

void QuickEditWidget::on_btn_touch_clicked()
{
    const int row = current_row();
    if (row < 0 || wgt_canvas == nullptr || picture_pending())
        return;
    QImage copy = wgt_canvas->get_image();
    if (copy.isNull())
        return;
    TouchDialog dialog(this, copy);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString target = wgt_table->target(row);
    const QString format =
        detected_format(QFileInfo::exists(target) ? target : wgt_table->source(row));
    wgt_canvas->set_image(copy);
    // A failed write is logged; the canvas then shows what the copy lacks.
    Xform::save(copy, target, format);
}

void QuickEditWidget::on_btn_pick_clicked()
{
    if (wgt_canvas == nullptr)
        return;
    if (ui.btn_pick->isChecked())
        wgt_canvas->display_color(QPoint(-1000000, -1000000));
    else if (wgt_canvas->get_color_button() != nullptr)
        wgt_canvas->get_color_button()->hide();
}

void QuickEditWidget::on_btn_group_clicked()
{
    const int group = options["group_index"];
    run(QString("Running Action Group %1").arg(group),
        options.sval(QString("group_action%1").arg(group)));
}

void QuickEditWidget::on_btn_colortone_clicked()
{
    if (picture_pending())
        return;
    ToneDialog dialog(this);
    dialog.execute();
}

void QuickEditWidget::on_btn_colorbalance_clicked()
{
    if (picture_pending())
        return;
    BalanceDialog dialog(this);
    dialog.execute();
}

void QuickEditWidget::on_btn_histogram_clicked()
{
    if (picture_pending())
        return;
    HistogramDialog dialog(this);
    dialog.exec();
}

void QuickEditWidget::on_btn_compute_clicked()
{
    CropDialog dialog(nullptr);
    dialog.execute(true);
}

// --- right-clicks: options pages and keys

bool QuickEditWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    const QMouseEvent* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::RightButton)
        return QWidget::eventFilter(watched, event);
    QWidget* under_pointer = QApplication::widgetAt(press->globalPos());
    if (press->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        set_shortcut(qobject_cast<QAbstractButton*>(under_pointer));
    } else {
        clicked_widget = under_pointer;
        QTimer::singleShot(1, this, &QuickEditWidget::slot_options);
    }
    return true;
}

void QuickEditWidget::slot_options()
{
    QWidget* widget = clicked_widget;
    if (widget == nullptr)
        return;
    if (widget == ui.btn_group) {
        if (host() != nullptr)
            host()->on_btn_editgroups_clicked();
        return;
    }
    const int page = options_page(widget->objectName());
    if (page < 0)
        return;
    OptionsDialog dialog(page, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
        button->click();
}

void set_shortcut(QAbstractButton* button)
{
    if (button == nullptr || wnd_edit == nullptr)
        return;
    QMap<QString, QAbstractButton*> holders;
    for (QAbstractButton* other : wnd_edit->findChildren<QAbstractButton*>()) {
        if (other->objectName().startsWith("btn_"))
            holders.insert(key_text(other), other);
    }
    holders.remove("");

    const QStringList letters = key_letters.split(',');
    const QString current = key_text(button);
    const int index = letters.indexOf(current);

    QInputDialog dialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                     | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle("Changing Action Shortcut");
    dialog.setLabelText("New Shortcut Key");
    dialog.setComboBoxItems(letters);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(letters.value(std::max(index, 0)));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString chosen = dialog.textValue();
    if (chosen == current)
        return;
    if (chosen.isEmpty()) {
        button->setShortcut(QKeySequence());
        return;
    }
    if (QAbstractButton* holder = holders.value(chosen)) {
        const char answer = U::Prompt(wnd_edit).ask(
            "This shortcut is currently in use.\nDo you want to release and assign it to this "
            "button?",
            "YNC,C", "Confirmation");
        if (answer != 'Y')
            return;
        holder->setShortcut(QKeySequence());
    }
    button->setShortcut(QKeySequence::fromString(chosen, QKeySequence::PortableText));
}
