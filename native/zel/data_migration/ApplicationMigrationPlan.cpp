/*
 * Stores what every migration plan has in common, the two step lists and the storage path; the
 * database upgrade and the finishing work stay with derived classes.
 */
#include "zel/data_migration/ApplicationMigrationPlan.h"

#include <utility>

namespace zel::data_migration {

ApplicationMigrationPlan::ApplicationMigrationPlan(
    std::vector<MigrationStep> preDatabaseSteps, file_system::Path storagePath, std::vector<MigrationStep> steps)
    : m_preDatabaseSteps(std::move(preDatabaseSteps))
    , m_storagePath(std::move(storagePath))
    , m_steps(std::move(steps))
{
}

ApplicationMigrationPlan::~ApplicationMigrationPlan() = default;

} // namespace zel::data_migration
