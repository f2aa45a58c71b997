// The panel: its building, its state (the copied image, the rotation
// preview) and the free functions of its tools, with the clipboard and the
// rotation by a typed angle that use that state. The other tools are spread
// by concern over quickeditwidget_*.cpp.
#include "quickedit/quickeditwidget.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "app/canvas.h"
#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "executor/executordialog.h"
#include "engine/xform.h"
#include "foundation/imageheader.h"
#include "widgets/widgetvalue.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "widgets/prompt.h"
#include "widgets/waitcursor.h"
#include "quickedit/panelreach.h"

using Panel::WorkingImage;
using Panel::active_tab;
using Panel::current_row;
using Panel::working_image;

QuickEditWidget* wnd_edit = nullptr;

namespace {

// The last image the panel put on the clipboard and its format extension:
// pasting that image back keeps its format.
QImage copied_image;
QString copied_format;

// The rotation preview: the angle waiting to be previewed on the canvas (any
// value above no_preview means none is waiting), previewed from kept_image
// once left alone for the delay. One timer for the program, made at the
// first preview; its one connection follows the panel that asked last.
constexpr double no_preview = 360.0;
constexpr double idle_angle = 1000.0;
double slot_angle = idle_angle;
constexpr int preview_delay_ms = 500;
QTimer* preview_timer = nullptr;
QPointer<QuickEditWidget> preview_panel;

// Pasted images become files clipboard_001 ... clipboard_10000.
const int max_clipboard_number = 10000;

// The keys a right-click can give a tool: none, then the letters without V
// (the trim key), Q before P.
const QString key_letters = ",A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,Q,P,R,S,T,U,W,X,Y,Z";

QString detected_format(const QString& path)
{
    return ImageHeader(path).format();
}

// The pasted image's file name of number i: clipboard_NNN.format.
QString clipboard_name(int i, const QString& format)
{
    return QString("clipboard_%1.").arg(i, 3, 10, QChar('0')) + format;
}

// The first free name clipboard_NNN.format in folder: neither on disk nor a
// row's source; "" when all are taken.
QString free_clipboard_name(const QString& folder, const QString& format)
{
    for (int i = 1; i <= max_clipboard_number; ++i) {
        const QString name = folder + "/" + clipboard_name(i, format);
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
    if (main_window_interface != nullptr) {
        const QFont font = main_window_interface->get_small_font();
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

// --- formats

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
    const WorkingImage image = working_image(row);
    return target ? image.ext : image.source_ext;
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

    const QString workspace = Table::workspace_folder();
    if (workspace.isEmpty()) {
        // No workspace, no folder to write into: nothing is written.
        panel_window.warn("Could not save clipboard image to " + clipboard_name(1, format), "Error",
                          true);
        return;
    }
    const QString folder = workspace + "/clipboard";
    QDir().mkpath(folder);
    QString name = free_clipboard_name(QDir(folder).absolutePath(), format);
    if (name.isEmpty())
        return;
    name = QDir::toNativeSeparators(name);

    const WaitCursor wait;
    if (Xform::write(image, name, format, 100)) {
        if (main_window_interface != nullptr) {
            QList<QFileInfo> files = {QFileInfo(name)};
            main_window_interface->add_files(files, "hide");
        }
        if (wgt_table != nullptr) {
            wgt_table->select_none();
            wgt_table->select_row(wgt_table->row_count() - 1);
        }
    } else {
        panel_window.warn("Could not save clipboard image to " + name, "Error", true);
    }
}

// --- rotation by a typed angle, previewed

void QuickEditWidget::slot_rotate()
{
    if (slot_angle > no_preview)
        return;
    const double angle = slot_angle;
    slot_angle = idle_angle;
    if (wgt_canvas == nullptr || picture_pending() || kept_image.isNull())
        return;
    const WaitCursor wait;
    // Always from the kept image, never the last preview, so errors do not add up.
    QImage preview = kept_image;
    Xform::rotate(preview, angle);
    wgt_canvas->set_image(preview);
}

void QuickEditWidget::slot_rotate(double angle)
{
    if (preview_timer == nullptr) {
        preview_timer = new QTimer;
        preview_timer->setSingleShot(true);
    }
    if (preview_panel != this) {
        preview_timer->disconnect();
        connect(preview_timer, &QTimer::timeout, this,
                QOverload<>::of(&QuickEditWidget::slot_rotate));
        preview_panel = this;
    }
    slot_angle = angle;
    // Only a value left alone for the whole wait is previewed.
    preview_timer->start(preview_delay_ms);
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

// --- keys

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
