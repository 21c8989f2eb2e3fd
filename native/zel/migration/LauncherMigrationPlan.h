#pragma once

#include "zel/data_migration/ApplicationMigrationPlan.h"
#include "zel/file_system/Path.h"

namespace zel::migration {

// The launcher's migration: the configuration folder is both the storage that is backed up and
// the folder of "launcher.ini", which the steps reshape. There is no database to upgrade.
class LauncherMigrationPlan : public data_migration::ApplicationMigrationPlan {
public:
    explicit LauncherMigrationPlan(file_system::Path configurationFolder);
    ~LauncherMigrationPlan() override;

    [[nodiscard]] bool isDatabaseUpgradeNeeded() const override;
    // Throws std::logic_error: there is no database.
    void upgradeDatabase() override;
    void finishMigration() override;

    [[nodiscard]] const file_system::Path& settingsFolder() const noexcept { return m_settingsFolder; }

private:
    file_system::Path m_settingsFolder;
};

} // namespace zel::migration
