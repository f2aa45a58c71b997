/*
 * Helpers around one window. setup records the descendants by object name, and the tool tip
 * functions and children work on that record, so widgets created later are not in it. bind_ui
 * searches its receiver afresh instead. The menu functions build drop-down menus on tool buttons,
 * and fit_to_title sizes a dialog to its title.
 */
#include "widgets/window.h"

#include <algorithm>

#include <QAction>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QStringList>
#include <QStyle>
#include <QToolButton>

#include "foundation/utility.h"
#include "widgets/widgetvalue.h"

namespace U {

namespace {

// The menu is created at the first use and owned by the button; later calls return the same one,
// so items gather in it. With InstantPopup a click opens the menu at once. A button that already
// has a menu keeps its popup mode.
QMenu* drop_down_menu(QToolButton* button)
{
    if (!button->menu()) {
        button->setMenu(new QMenu(button));
        button->setPopupMode(QToolButton::InstantPopup);
    }
    return button->menu();
}

} // namespace

Window::Window(QWidget* widget)
    : Prompt(widget)
{
    setup(widget);
}

void Window::setup(QWidget* widget)
{
    parent_widget = widget;
    if (!widget)
        return;
    const QList<QWidget*> descendants = widget->findChildren<QWidget*>();
    for (QWidget* child : descendants)
        widgets.insert(child->objectName(), child);
}

// The names are separated by commas alone: a blank after a comma would count as part of the name.
// The slot needs its marker, as in "1changed()", because it goes to the string form of connect as
// it is. Names not found and widgets without a change signal are passed over.
void Window::bind_ui(const QString& names, QWidget* receiver, const QString& slot)
{
    if (!receiver)
        return;
    const QByteArray slot_text = slot.toLocal8Bit();
    for (const QString& name : names.split(',')) {
        QWidget* widget = receiver->findChild<QWidget*>(name);
        if (!widget)
            continue;
        const QString signal = change_signal_for(widget);
        if (signal.isEmpty())
            continue;
        QObject::connect(widget, signal.toLatin1().constData(), receiver, slot_text.constData());
    }
}

QMenu* Window::add_menu(QToolButton* button, const QString& title, const QString& icon)
{
    if (!button)
        return nullptr;
    return drop_down_menu(button)->addMenu(QIcon(icon), title);
}

QAction* Window::add_menu_item(const QString& slot, QMenu* menu, const QString& text,
                               const QString& shortcut)
{
    if (!menu)
        return nullptr;
    // The menu is the action's parent and deletes it with itself.
    QAction* action = new QAction(text, menu);
    menu->addAction(action);
    if (parent_widget)
        QObject::connect(action, SIGNAL(triggered()), parent_widget,
                         slot.toLocal8Bit().constData());
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence::fromString(shortcut, QKeySequence::PortableText));
    return action;
}

QAction* Window::add_menu_item(const QString& slot, QToolButton* button, const QString& text,
                               const QString& shortcut)
{
    if (!button)
        return nullptr;
    return add_menu_item(slot, drop_down_menu(button), text, shortcut);
}

// The menu does not take ownership of this action, so its lifetime stays with its own parent. The
// action is handed back even when there is no button.
QAction* Window::add_menu_item(QToolButton* button, QAction* action)
{
    if (!button || !action)
        return action;
    drop_down_menu(button)->addAction(action);
    return action;
}

void Window::replace_in_tips(const QString& from, const QString& to)
{
    // Replacing an empty text would insert the new one between all characters of a tip.
    if (from.isEmpty())
        return;
    // The lambda takes its tip by value because replace changes the string in place.
    rewrite_tips([&](QString tip) { return tip.replace(from, to, Qt::CaseSensitive); });
}

void Window::use_platform_key_names()
{
    rewrite_tips(platform_shortcut_names);
}

void Window::rewrite_tips(const std::function<QString(const QString&)>& rewrite)
{
    for (const QPointer<QWidget>& widget : qAsConst(widgets)) {
        // Widgets destroyed since setup leave a null pointer behind.
        if (!widget)
            continue;
        const QString tip = widget->toolTip();
        const QString rewritten = rewrite(tip);
        if (rewritten != tip)
            widget->setToolTip(rewritten);
    }
}

// A title 200 pixels wide in bold with a bar 30 high needs 200 + 6 * 30 = 380; a size hint of
// 300x120 then gives 380x120. The height comes from the hint alone.
void Window::fit_to_title(QWidget* dialog)
{
    if (dialog == nullptr)
        return;
    // Title bars commonly draw the title in bold; their icon and three
    // buttons take about a title bar's height each, with room around them.
    constexpr int title_bar_pieces = 6;
    QFont bold = dialog->font();
    bold.setBold(true);
    const int bar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
    const int needed =
        QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + title_bar_pieces * bar;
    // A size given before the first show is kept; a dialog whose layout
    // holds its minimum size (as the input dialogs' does) ignores a minimum
    // set from outside.
    if (dialog->layout() != nullptr)
        dialog->layout()->activate();
    const QSize hint = dialog->sizeHint();
    dialog->resize(std::max(hint.width(), needed), hint.height());
}

// Results follow the order of the prefixes, and a widget matching two of them is listed once, at
// the first. An empty prefix matches every name.
QList<QWidget*> Window::children(const QString& prefixes) const
{
    QList<QWidget*> found;
    for (const QString& prefix : prefixes.split(',')) {
        for (auto it = widgets.constBegin(); it != widgets.constEnd(); ++it) {
            QWidget* widget = it.value();
            if (widget && it.key().startsWith(prefix) && !found.contains(widget))
                found.append(widget);
        }
    }
    return found;
}

} // namespace U
