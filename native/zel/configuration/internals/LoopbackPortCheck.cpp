// Linked into the loopback copies of the programs only: each checks its port before main, so that
// a copy started without one ends before any step of its start-up.

#include "zel/configuration/internals/LoopbackHost.h"

namespace {

[[maybe_unused]] const bool portChecked = (zel::configuration::settings::internals::requireLoopbackPort(), true);

} // namespace
