#pragma once

// Qt's network loads its bearer plugins with the process's first network access manager. Those
// for NetworkManager and ConnMan connect to the system bus on a D-Bus thread of their own and wait
// for that thread without end when the system refuses it; all of them cost start-up time, and
// they can only call the network inaccessible when it is not (a request then fails at once). The
// programs need none of them: they watch the connection themselves.

namespace zel::http {

// Sets up Qt's network for this process without the bearer plugins: its first network access
// manager is made while no plugin folder is known, then the folders are put back, so every later
// manager shares that set-up. Qt still starts its bearer thread, which runs an event loop: throws
// threads::ThreadStartError when no descriptor is left for it. Main thread, before any network
// access manager; only the first call that succeeds does anything.
void keepBearerPluginsOut();

} // namespace zel::http
