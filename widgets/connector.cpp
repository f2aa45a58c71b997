/*
 * One map of guarded pointers links the two passes: bind fills it and commit walks it. The values
 * go through set_widget_value one way and widget_value the other.
 */
#include "widgets/connector.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

#include "foundation/options.h"
#include "widgets/widgetvalue.h"

namespace U {

Connector::Connector(QWidget* owner_widget, const QString& slot_signature, Options* settings)
    : owner(owner_widget), slot(slot_signature), store(settings)
{
}

void Connector::bind(const QString& key, QObject* object)
{
    if (!object)
        return;
    const QString signal = change_signal_for(object);
    // Connected before the value is loaded below, so a load that changes the widget can already
    // run the owner's slot.
    if (owner && !signal.isEmpty())
        QObject::connect(object, signal.toLatin1().constData(), owner,
                         slot.toLocal8Bit().constData(), Qt::AutoConnection);
    if (key.isEmpty())
        return;
    bindings.insert(key, object);
    set_widget_value(object, store ? store->val(key) : QVariant());
}

void Connector::commit()
{
    if (!store)
        return;
    for (auto it = bindings.constBegin(); it != bindings.constEnd(); ++it) {
        // The pointer turns null when its object is destroyed; that option then keeps its stored
        // value.
        if (!it.value())
            continue;
        const QVariant value = widget_value(it.value());
        if (value.isValid())
            store->set(it.key(), value);
    }
}

} // namespace U
