#pragma once

#include <string>

namespace zel::commandline {
class CmdlineOptions;
}

namespace zel::updater_shared {

// The folders and options of one updater run, as the strategy code reads them.
class IUpdaterConfiguration {
public:
    virtual ~IUpdaterConfiguration() = default;

    // Where components are downloaded and staged, and where the update state files lie.
    [[nodiscard]] virtual const std::string& downloadPath() const = 0;
    // Where a runnable copy of the updater is prefetched.
    [[nodiscard]] virtual const std::string& prefetchPath() const = 0;
    // The run's parsed options; never null.
    [[nodiscard]] virtual const commandline::CmdlineOptions* options() const = 0;

protected:
    IUpdaterConfiguration() = default;
    IUpdaterConfiguration(const IUpdaterConfiguration&) = default;
    IUpdaterConfiguration& operator=(const IUpdaterConfiguration&) = default;
};

} // namespace zel::updater_shared
