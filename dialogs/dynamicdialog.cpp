/*
 * Builds a small form at run time and reads the answers back from the grid itself, with no
 * separate list of fields. Each add method appends one row; execute then puts the rule and the
 * buttons below, runs the dialog and collects the values from top to bottom. Rows must be added
 * before execute, as later ones would land beneath the buttons.
 */
#include "dialogs/dynamicdialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include "dialogs/dialogflags.h"

namespace {

// Columns 0 and 3 carry no label or input: add_buttons gives both the same stretch, which keeps
// the rows centred.
const int label_column = 1;
const int input_column = 2;
const int column_count = 4;

// The kind of widget decides the type of the answer. Another kind gives an invalid QVariant, which
// values() leaves out, so the answers of later rows move up by one.
QVariant value_of(const QWidget* widget)
{
    if (auto* spin = qobject_cast<const QSpinBox*>(widget))
        return spin->value();
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(widget))
        return spin->value();
    // An empty QString still makes a valid QVariant, so a list with nothing chosen keeps its place
    // among the answers.
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentIndex() < 0 ? QString() : combo->currentText();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    return QVariant();
}

} // namespace

DynamicDialog::DynamicDialog(QWidget* parent, const QString& title)
    : QDialog(parent, dialog_window_flags()),
      grid(new QGridLayout(this))
{
    setWindowTitle(title);
}

int DynamicDialog::next_row() const
{
    // An empty grid still reports one row.
    return grid->count() == 0 ? 0 : grid->rowCount();
}

void DynamicDialog::add(const QString& label, QWidget* widget)
{
    const int row = next_row();
    grid->addWidget(new QLabel(label, this), row, label_column);
    grid->addWidget(widget, row, input_column);
}

void DynamicDialog::add_int(const QString& label, int value, int minimum, int maximum, int step)
{
    auto* spin = new QSpinBox(this);
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    add(label, spin);
}

void DynamicDialog::add_double(const QString& label, double value, double minimum,
                               double maximum, double step, int decimals)
{
    auto* spin = new QDoubleSpinBox(this);
    spin->setMinimum(minimum);
    spin->setMaximum(maximum);
    spin->setSingleStep(step);
    // The decimals must come before the value: a spin box starts with two, and 0.126 would be
    // rounded to 0.13 before a third was allowed.
    spin->setDecimals(decimals);
    spin->setValue(value);
    add(label, spin);
}

void DynamicDialog::add_list(const QString& label, const QString& choices, const QString& current)
{
    auto* combo = new QComboBox(this);
    combo->setEditable(false);
    // Both separators become commas first, so "a;b,c" gives a, b and c, and no entry can contain
    // either sign.
    const QStringList entries = QString(choices).replace(';', ',').split(',');
    combo->addItems(entries);
    // Without a match indexOf gives -1, which clears the first entry that addItems had made
    // current.
    combo->setCurrentIndex(entries.indexOf(current));
    add(label, combo);
}

void DynamicDialog::add_text(const QString& label, const QString& text)
{
    add(label, new QLineEdit(text, this));
}

void DynamicDialog::add_buttons()
{
    grid->addWidget(new QLabel("<hr>", this), next_row(), 0, 1, column_count);

    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addStretch();
    grid->addLayout(row, next_row(), 0, 1, column_count);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    grid->setContentsMargins(6, 6, 6, 6);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(column_count - 1, 1);
}

QList<QVariant> DynamicDialog::values() const
{
    QList<QVariant> answers;
    for (int row = 0; row < grid->rowCount(); ++row) {
        // The rule and the button row span this column too and are found here. The rule is a
        // QLabel, for which value_of has no answer, and the button row is a layout, whose widget()
        // is null.
        QLayoutItem* item = grid->itemAtPosition(row, input_column);
        if (item == nullptr || item->widget() == nullptr)
            continue;
        const QVariant value = value_of(item->widget());
        if (value.isValid())
            answers.append(value);
    }
    return answers;
}

QList<QVariant> DynamicDialog::execute()
{
    add_buttons();
    adjustSize();
    resize(width() + 40, height());
    if (exec() != QDialog::Accepted)
        return {};
    return values();
}
