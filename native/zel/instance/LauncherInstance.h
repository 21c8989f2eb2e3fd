#pragma once

#include "zel/single_instance/ApplicationInstance.h"

namespace zel::instance {

// The launcher's single-instance guard.
class LauncherInstance : public single_instance::ApplicationInstance {
public:
    // The process-wide guard, made on the first call (safe from any thread) and destroyed at
    // exit, which lets its mutex go. Throws as lockFilesDirectory on the first call.
    [[nodiscard]] static LauncherInstance& instance();

private:
    LauncherInstance();
};

} // namespace zel::instance
