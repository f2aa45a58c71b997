#include "tests/probeplugin/probeimageplugin.h"

namespace {

// Runs when the library is loaded, before the toolkit asks it anything.
const bool marked = [] { return qputenv("QUORVANE_PROBE_PLUGIN", "loaded"); }();

} // namespace

QImageIOPlugin::Capabilities ProbeImagePlugin::capabilities(QIODevice*, const QByteArray&) const
{
    return {};
}

QImageIOHandler* ProbeImagePlugin::create(QIODevice*, const QByteArray&) const
{
    return nullptr;
}
