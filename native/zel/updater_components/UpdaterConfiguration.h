/*
 * Holds the two paths and the options pointer given at construction and hands them out unchanged
 * through the configuration interface. It has no setters, so readers see the same values
 * throughout.
 */
#pragma once

#include "zel/updater_shared/IUpdaterConfiguration.h"

#include <string>

namespace zel::updater_components {

// The configuration of one updater run; the options belong to the update runner, which outlives it.
class UpdaterConfiguration final : public updater_shared::IUpdaterConfiguration {
public:
    UpdaterConfiguration(std::string downloadPath, std::string prefetchPath, const commandline::CmdlineOptions* options)
        : m_downloadPath(std::move(downloadPath))
        , m_prefetchPath(std::move(prefetchPath))
        , m_options(options)
    {
    }

    // Returned by reference into this object, so a caller that keeps the path longer than the
    // configuration must copy it.
    [[nodiscard]] const std::string& downloadPath() const override { return m_downloadPath; }
    [[nodiscard]] const std::string& prefetchPath() const override { return m_prefetchPath; }
    [[nodiscard]] const commandline::CmdlineOptions* options() const override { return m_options; }

private:
    std::string m_downloadPath;
    std::string m_prefetchPath;
    // Not owned and never deleted here; it is passed on as given, also when it is null.
    const commandline::CmdlineOptions* m_options;
};

} // namespace zel::updater_components
