/*
 * Keeps one program-wide host pointer; installing another never deletes the last.
 */
#include "quickedit/panelhost.h"

namespace {

PanelHost* current_host = nullptr;

} // namespace

PanelHost* PanelHost::installed()
{
    return current_host;
}

void PanelHost::install(PanelHost* host)
{
    current_host = host;
}
