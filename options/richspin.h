#pragma once

#include <QString>
#include <QWidget>

class QSpinBox;

namespace Ui {
class RichSpin;
}

// The editor of a dimension: a number with its unit ("10 px", "50 %",
// "-20 px+"). The units a field offers and the range of each come from its
// unit list, the status tip the form gives it: entries of label,
// unit, minimum and maximum, separated by ";", optionally ending in the
// select entry "Select value ..." that takes a pixel value from the crop
// statistics. The unit is the inner spin box's suffix; the button beside it
// opens the menu of units.
class RichSpin : public QWidget {
    Q_OBJECT

public:
    explicit RichSpin(QWidget* parent = nullptr);
    ~RichSpin() override;

    // The inner spin box, the one to bind to the option. The first call
    // prepares the widget: the unit menu, the sizes and the status tip
    // copied onto the spin box, which makes the binding store the field as
    // dimension text.
    QSpinBox* spin();
    // Shows the number and unit of a dimension text; the range stays.
    void set_text(const QString& text);
    // The range of the unit shown, from the unit list; unchanged when
    // the unit list does not offer that unit.
    void fix_limits();

public slots:
    // A unit menu entry: switches the unit, or picks a pixel value.
    void slot_suffix();

private:
    Ui::RichSpin* ui;
};
