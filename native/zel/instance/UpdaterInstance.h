#pragma once

#include "zel/single_instance/ApplicationInstance.h"

namespace zel::instance {

// The updater's single-instance guard.
class UpdaterInstance : public single_instance::ApplicationInstance {
public:
    // The process-wide guard, made on the first call (safe from any thread) and destroyed at
    // exit, which lets its mutex go. Throws as lockFilesDirectory on the first call.
    [[nodiscard]] static UpdaterInstance& instance();

private:
    UpdaterInstance();
};

} // namespace zel::instance
