/*
 * Answers true throughout, so macOS shows Cmd and Opt.
 */
#include "platform/keynames.h"

namespace Platform {

bool uses_mac_key_names()
{
    return true;
}

} // namespace Platform
