// Right-clicks on the panel: a plain one opens the clicked tool's options
// page (and runs the tool once the page is confirmed), one with Ctrl or
// Shift changes the tool's key (set_shortcut).
#include "quickedit/quickeditwidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMap>
#include <QMouseEvent>
#include <QTimer>

#include "options/optionsdialog.h"
#include "app/mainwindowinterface.h"
#include "quickedit/panelreach.h"


namespace {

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

} // namespace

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
        if (main_window_interface != nullptr)
            main_window_interface->on_btn_editgroups_clicked();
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
