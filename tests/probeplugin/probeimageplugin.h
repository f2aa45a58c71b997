#pragma once

#include <QImageIOPlugin>

// An image plugin that reads nothing and only tells that it was loaded: the
// library sets QUORVANE_PROBE_PLUGIN in the environment as it is loaded.
class ProbeImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "probeimageplugin.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};
