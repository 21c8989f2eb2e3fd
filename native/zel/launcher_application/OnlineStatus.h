#pragma once

#include "zel/environment/OnlineStatus.h"

namespace zel::launcher_application {

// The launcher's online state: Unknown 0, Offline 1, Online 2.
using OnlineStatus = environment::OnlineStatus;

} // namespace zel::launcher_application
