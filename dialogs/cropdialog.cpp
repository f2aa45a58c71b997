/*
 * Works out the smallest and largest crop and image sizes over the table's rows and puts them as
 * plain text on eight buttons. A click on one of them stores its text as the dialog's status tip
 * and accepts; execute then reads the status tip back and turns it into the result. The figures
 * are filled in by the constructor and again on a click on either radio button, so they show the
 * table as it was at that moment.
 */
#include "dialogs/cropdialog.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QSize>
#include <QStringList>
#include <QtConcurrent>

#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "dialogs/dialogflags.h"
#include "dialogs/placement.h"
#include "foundation/imageheader.h"
#include "foundation/utility.h"
#include "widgets/waitcursor.h"
#include "widgets/window.h"
#include "ui_cropdialog.h"

namespace {

// Smallest and largest of a series of values; empty until one arrives.
struct Range {
    // NONE is far above real picture sizes, so the first value added replaces it, as it does the
    // maximum of 0. Adding 300 and then 200 leaves 200 and 300.
    int minimum = CropDialog::NONE;
    int maximum = 0;

    void add(int value)
    {
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
    // An untouched range gives an empty text, so a click on its button makes execute return NONE.
    QString minimum_text() const { return minimum == CropDialog::NONE ? QString() : QString::number(minimum); }
    QString maximum_text() const { return maximum == 0 ? QString() : QString::number(maximum); }
};

QSize header_size(const QString& path)
{
    return ImageHeader(path).size();
}

// Only the headers are read, yet a long list of files on a slow disk takes a
// while: read them side by side.
QList<QSize> read_header_sizes(const QStringList& files)
{
    const WaitCursor wait;
    // Blocks until every header is read; the sizes come back in the order of the files. Each
    // worker gets just a path and builds its own ImageHeader, so none of them touches the table or
    // the dialog.
    return QtConcurrent::blockingMapped<QList<QSize>>(files, header_size);
}

} // namespace

CropDialog::CropDialog(QWidget* parent)
    : QDialog(parent ? parent : main_window_widget(), dialog_window_flags()), ui(new Ui::CropDialog)
{
    ui->setupUi(this);
    // At least the form's 250 pixels, yet never narrower than its texts in
    // the font in use.
    setMinimumSize(minimumSize().expandedTo(layout()->minimumSize()));
    resize(size().expandedTo(minimumSize()));
    U::Window::bind_ui("btn_minwcrop,btn_maxwcrop,btn_minhcrop,btn_maxhcrop,btn_minwimage,"
                       "btn_maxwimage,btn_minhimage,btn_maxhimage,rad_all,rad_selected,btn_close",
                       this, SLOT(slot_clicked()));
    slot_fill();
}

CropDialog::~CropDialog()
{
    delete ui;
}

int CropDialog::execute(bool copy)
{
    if (copy) {
        ui->lbl_message->setText("Click on a value to copy it to the clipboard.");
        // The longer message wraps onto a second line.
        fit_height();
    } else
        ui->btn_close->setText("Cancel");
    if (exec() != QDialog::Accepted)
        return NONE;
    const QString taken = statusTip();
    if (copy)
        QApplication::clipboard()->setText(taken);
    return taken.isEmpty() ? NONE : taken.toInt();
}

void CropDialog::fit_height()
{
    // The message text has just changed, so the layout must recompute before it is asked.
    // totalHeightForWidth gives -1 when nothing wraps, and the plain minimum height then wins.
    layout()->activate();
    const int needed = std::max(layout()->totalMinimumSize().height(),
                                layout()->totalHeightForWidth(width()));
    setMinimumHeight(std::max(minimumHeight(), needed));
    resize(width(), std::max(height(), needed));
}

// Widgets are told apart by object name: renaming one in the form means changing the constructor's
// list and these tests too.
void CropDialog::slot_clicked()
{
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == "rad_all" || name == "rad_selected") {
        slot_fill();
    } else if (name == "btn_close") {
        reject();
    } else if (name.startsWith("btn_min") || name.startsWith("btn_max")) {
        setStatusTip(static_cast<QAbstractButton*>(sender())->text());
        accept();
    }
}

void CropDialog::slot_fill()
{
    const bool selected_only = ui->rad_selected->isChecked();
    Range crop_width, crop_height, image_width, image_height;
    QStringList image_files;
    const Table* table = wgt_table;
    for (int row = 0; table && row < table->row_count(); ++row) {
        if (selected_only && !table->is_selected(row))
            continue;
        const QRect crop = string_to_rect(table->rect(row));
        // A rect of 0 by 0 counts as no crop; let in, it would pull the minimum down to 0.
        if (crop.size() != QSize(0, 0)) {
            crop_width.add(crop.width());
            crop_height.add(crop.height());
        }
        image_files.append(table->working_image_path(row));
    }
    const QList<QSize> sizes = read_header_sizes(image_files);
    for (const QSize& size : sizes) {
        // A default QSize is -1 by -1 and would otherwise become the minimum.
        if (!size.isValid() || size == QSize(0, 0))
            continue;
        image_width.add(size.width());
        image_height.add(size.height());
    }
    ui->btn_minwcrop->setText(crop_width.minimum_text());
    ui->btn_maxwcrop->setText(crop_width.maximum_text());
    ui->btn_minhcrop->setText(crop_height.minimum_text());
    ui->btn_maxhcrop->setText(crop_height.maximum_text());
    ui->btn_minwimage->setText(image_width.minimum_text());
    ui->btn_maxwimage->setText(image_width.maximum_text());
    ui->btn_minhimage->setText(image_height.minimum_text());
    ui->btn_maxhimage->setText(image_height.maximum_text());
}
