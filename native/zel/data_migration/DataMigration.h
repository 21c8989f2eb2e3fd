#pragma once

// Running a migration plan: a backup copy of the storage folder beside it (its name with ".old"
// appended), the steps that apply to the previous version, then the backup's removal. The backup
// is made before anything changes and stays whenever the run does not end normally, so that the
// data of the previous version is never lost; without a backup no step runs. What writers of the
// settings keep beside their files only while they write (locks, Qt's new copies) is not backed up.

#include "zel/data_migration/ApplicationMigrationPlan.h"
#include "zel/data_migration/MigrationStep.h"
#include "zel/fundamentals/Version.h"

#include <vector>

namespace zel::data_migration {

// Runs the plan on the main thread of a process that does nothing else meanwhile. An exception of
// a step, of the database upgrade or of the finishing operation passes to the caller and leaves
// the backup in place. A backup that cannot be made is logged and reported, and the run then ends
// without changing anything.
void migrate(const fundamentals::Version& previousVersion, ApplicationMigrationPlan& plan);

// Whether at least one of the steps applies to the previous version.
[[nodiscard]] bool anyStepApplies(
    const std::vector<MigrationStep>& steps, const fundamentals::Version& previousVersion);

} // namespace zel::data_migration
