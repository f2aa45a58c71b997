#include "options/richspin.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QSignalBlocker>
#include <QStringList>

#include "dialogs/cropdialog.h"
#include "foundation/options.h"
#include "widgets/window.h"
#include "ui_richspin.h"

namespace {

// A unit entry has exactly four fields: label, unit, minimum, maximum.
bool is_unit_entry(const QString& entry)
{
    return entry.split(',').size() == 4;
}

bool is_select_entry(const QString& entry)
{
    return entry.startsWith("Select");
}

// The entries of a unit list that mean something; malformed ones are
// left out, so they neither show in the menu nor set a range.
QStringList usable_entries(const QString& unit_list)
{
    QStringList entries;
    for (const QString& entry : unit_list.split(';')) {
        if (is_select_entry(entry) || is_unit_entry(entry))
            entries.append(entry);
    }
    return entries;
}

// The unit a dimension text ends in, tested in the order of the settings
// store's parser; empty when it ends in none of them.
QString unit_of(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (const char* unit : {"%", "px", "px+"}) {
        if (trimmed.endsWith(unit))
            return unit;
    }
    return QString();
}

} // namespace

RichSpin::RichSpin(QWidget* parent) : QWidget(parent), ui(new Ui::RichSpin)
{
    ui->setupUi(this);
}

RichSpin::~RichSpin()
{
    delete ui;
}

QSpinBox* RichSpin::spin()
{
    if (ui->btn->menu())
        return ui->spn;
    setStyleSheet(QString());
    const QStringList entries = usable_entries(statusTip());
    if (entries.size() > 1) {
        QMenu* menu = new QMenu(this);
        U::Window maker(this);
        for (const QString& entry : entries) {
            QAction* action = maker.add_menu_item("1slot_suffix()", menu, entry.section(',', 0, 0),
                                                  QString());
            action->setData(entry);
        }
        ui->btn->setMenu(menu);
    }
    setMaximumWidth(QFontMetrics(ui->spn->font()).horizontalAdvance("-33333 px+") + 48);
    setFixedHeight(24);
    // No minimum width of its own: in the width above, the arrows and the
    // widest number already fill the box, and a wider minimum would cut
    // the arrows off.
    ui->spn->setStyleSheet("QSpinBox { padding-left:2px; }");
    ui->spn->setStatusTip(statusTip());
    ui->btn->setIconSize(QSize(15, 22));
    ui->btn->setStyleSheet("QPushButton::menu-indicator { image: none; }");
    ui->btn->setFixedWidth(18);
    return ui->spn;
}

void RichSpin::set_text(const QString& text)
{
    const QString unit = unit_of(text);
    QString number = text.trimmed();
    number.chop(unit.size());
    ui->spn->setValue(U::Options::parse_integer(number));
    ui->spn->setSuffix(" " + unit);
}

void RichSpin::fix_limits()
{
    QMenu* menu = ui->btn->menu();
    if (!menu)
        return;
    for (const QAction* action : menu->actions()) {
        const QStringList fields = action->data().toString().split(',');
        if (fields.size() == 4 && " " + fields[1] == ui->spn->suffix()) {
            ui->spn->setRange(U::Options::parse_integer(fields[2]),
                              U::Options::parse_integer(fields[3]));
            return;
        }
    }
}

void RichSpin::slot_suffix()
{
    const QAction* action = qobject_cast<const QAction*>(sender());
    if (!action)
        return;
    const QStringList fields = action->data().toString().split(',');
    int value = ui->spn->value();
    if (is_select_entry(fields[0])) {
        CropDialog statistics(nullptr);
        const int picked = statistics.execute(false);
        if (picked == CropDialog::NONE)
            return;
        ui->spn->setRange(8, 99999);
        ui->spn->setSuffix(" px");
        value = picked;
    } else {
        ui->spn->setSuffix(" " + fields[1]);
        ui->spn->setMinimum(U::Options::parse_integer(fields[2]));
        ui->spn->setMaximum(U::Options::parse_integer(fields[3]));
    }
    // Setting the value away and back makes the spin box report a change
    // even when the number stays, so the dialog looks at the field again.
    {
        const QSignalBlocker quiet(ui->spn);
        ui->spn->setValue(value - 1);
    }
    ui->spn->setValue(value);
}
