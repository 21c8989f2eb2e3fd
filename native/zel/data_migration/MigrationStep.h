#pragma once

#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/optional/Optional.h"

#include <functional>

namespace zel::data_migration {

// One change of the stored data, made by the version that introduced it.
struct MigrationStep {
    using Condition = std::function<bool(const fundamentals::Version& previousVersion, const MigrationStep& step)>;

    fundamentals::Version version;
    std::function<void()> action;
    // An extra test beside the version; empty means none.
    fundamentals::Optional<Condition> condition;

    // Whether the data of that earlier version needs this step.
    [[nodiscard]] bool appliesTo(const fundamentals::Version& previousVersion) const;
};

} // namespace zel::data_migration
