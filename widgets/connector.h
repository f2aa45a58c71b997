#pragma once

#include <QMap>
#include <QPointer>
#include <QString>

class QObject;
class QWidget;

namespace U {

class Options;

// Binds option keys to the widgets of one dialog: binding loads the stored
// value into the widget and connects its change signal to the owner's slot;
// commit writes every bound widget's value back into the store.
class Connector {
public:
    // slot in string-connection form with its marker, such as "1set_states()".
    Connector(QWidget* owner, const QString& slot, Options* store);

    // Connects the object's change signal first, then (for a non-empty key)
    // records the binding, replacing an earlier object of that key, and puts
    // the stored value into the object.
    void bind(const QString& key, QObject* object);
    // Stores each bound object's value under its key, in ascending key order.
    // An object that gives no value (an invalid variant) leaves its option
    // as it was. Does not save the settings file.
    void commit();

private:
    QWidget* owner;
    QString slot;
    Options* store;
    QMap<QString, QPointer<QObject>> bindings;
};

} // namespace U
