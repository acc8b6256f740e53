// libsystemd, loaded when the first bus call is made rather than linked into every process.
#pragma once

namespace platform::host::bus {

// Whether libsystemd could be loaded; false with the last error set to why not. A caller that
// opens a bus asks first, so that its failure names the missing library.
bool library_available();

}  // namespace platform::host::bus
