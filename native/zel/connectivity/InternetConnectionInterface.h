#pragma once

#include "zel/environment/OnlineStatus.h"

namespace zel::connectivity {

// The launcher's current online state, for the services that only need to ask for it.
class InternetConnectionInterface {
public:
    virtual ~InternetConnectionInterface() = default;

    [[nodiscard]] virtual environment::OnlineStatus onlineStatus() const = 0;
};

} // namespace zel::connectivity
