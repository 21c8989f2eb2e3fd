#pragma once

#include "zel/data_migration/MigrationStep.h"
#include "zel/file_system/Path.h"

#include <vector>

namespace zel::data_migration {

// The version-gated steps that bring a program's stored data up to date, and the folder that is
// backed up before any of them runs.
class ApplicationMigrationPlan {
public:
    virtual ~ApplicationMigrationPlan();
    [[nodiscard]] virtual bool isDatabaseUpgradeNeeded() const = 0;
    virtual void upgradeDatabase() = 0;
    // Runs after all steps.
    virtual void finishMigration() = 0;

    [[nodiscard]] const std::vector<MigrationStep>& preDatabaseSteps() const noexcept { return m_preDatabaseSteps; }
    [[nodiscard]] const file_system::Path& storagePath() const noexcept { return m_storagePath; }
    [[nodiscard]] const std::vector<MigrationStep>& steps() const noexcept { return m_steps; }

protected:
    ApplicationMigrationPlan(
        std::vector<MigrationStep> preDatabaseSteps, file_system::Path storagePath, std::vector<MigrationStep> steps);
    ApplicationMigrationPlan(const ApplicationMigrationPlan&) = default;
    ApplicationMigrationPlan& operator=(const ApplicationMigrationPlan&) = default;

private:
    std::vector<MigrationStep> m_preDatabaseSteps;
    file_system::Path m_storagePath;
    std::vector<MigrationStep> m_steps;
};

} // namespace zel::data_migration
