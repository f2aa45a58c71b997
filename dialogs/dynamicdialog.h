#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>

class QGridLayout;

// A small modal prompt put together at run time: rows of a label and one
// input widget, answered as a list of values, one per row in row order.
class DynamicDialog : public QDialog {
public:
    DynamicDialog(QWidget* parent, const QString& title);

    // Appends a row: the label in column 1, the widget in column 2. The
    // dialog takes ownership of both.
    void add(const QString& label, QWidget* widget);

    // The value is clamped to the range (and a real one rounded to the
    // decimals) because the range is set first.
    void add_int(const QString& label, int value, int minimum, int maximum, int step);
    void add_double(const QString& label, double value, double minimum, double maximum,
                    double step, int decimals);
    // choices: entries separated by "," or ";", empty pieces kept as empty
    // entries. No entry is current when none equals current exactly.
    void add_list(const QString& label, const QString& choices, const QString& current);
    void add_text(const QString& label, const QString& text);

    // Adds the rule and the buttons and runs the dialog once. On OK the
    // rows' values (int, double, the list entry's text or "" when none is
    // current, the text); on Cancel or close an empty list.
    QList<QVariant> execute();

private:
    int next_row() const;
    void add_buttons();
    QList<QVariant> values() const;

    QGridLayout* grid;
};
