#pragma once

#include <functional>

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "widgets/prompt.h"

class QAction;
class QMenu;
class QToolButton;

namespace U {

// A Prompt that also knows a window's descendant widgets by object name and
// builds the drop-down menus of its tool buttons.
class Window : public Prompt {
public:
    explicit Window(QWidget* widget = nullptr);

    // Makes the widget the prompts' parent and maps its descendants (depth
    // first; a later widget of a name replaces an earlier one). The map is
    // not cleared first; a null widget only changes the parent.
    void setup(QWidget* widget);

    // Connects the change signal of each named descendant of the receiver
    // (comma-separated names) to the receiver's slot ("1slot()" form).
    // Names without a widget are skipped.
    static void bind_ui(const QString& names, QWidget* receiver, const QString& slot);

    // Appends a submenu to the button's drop-down menu (made on first use).
    QMenu* add_menu(QToolButton* button, const QString& title, const QString& icon);
    // An action whose triggered signal runs the parent's slot ("1slot()"
    // form); the shortcut is portable text such as "Ctrl+O", empty for none.
    QAction* add_menu_item(const QString& slot, QMenu* menu, const QString& text,
                           const QString& shortcut);
    QAction* add_menu_item(const QString& slot, QToolButton* button, const QString& text,
                           const QString& shortcut);
    QAction* add_menu_item(QToolButton* button, QAction* action);

    // Replaces every occurrence (case-sensitive) in each mapped tool tip.
    void replace_in_tips(const QString& from, const QString& to);
    // Shows the platform's key names in the mapped tool tips: "Ctrl+" and
    // "Alt+" become "Cmd+" and "Opt+" where the platform names keys so, and
    // stay as they are elsewhere.
    void use_platform_key_names();

    // Widens a small dialog so that the title bar can show its title whole
    // beside the icon and the buttons the window manager puts there; the
    // height is what its contents ask for. Call once its texts are set and
    // before it is first shown.
    static void fit_to_title(QWidget* dialog);

    // Mapped widgets whose object name starts with one of the comma-separated
    // prefixes (an empty prefix matches all), each once, in no set order.
    QList<QWidget*> children(const QString& prefixes) const;

private:
    // Sets each mapped tool tip that the rewrite changes.
    void rewrite_tips(const std::function<QString(const QString&)>& rewrite);

    QMap<QString, QPointer<QWidget>> widgets;
};

} // namespace U
