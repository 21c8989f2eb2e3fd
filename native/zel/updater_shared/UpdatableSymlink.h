#pragma once

#include <string>

namespace zel::updater_shared {

// One "symlinks" entry of a component's manifest: the link's path in the component's folder and
// what it points to.
struct UpdatableSymlink {
    std::string path;
    std::string target;
};

} // namespace zel::updater_shared
