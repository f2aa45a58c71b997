#pragma once

namespace Platform {

// Whether key names are shown the macOS way (Cmd/Opt) rather than the
// portable Ctrl/Alt.
bool uses_mac_key_names();

} // namespace Platform
