/*
 * Fills the self-update failure report for a migration: the exception, the message and the version
 * migrated from are given by position, the others passed as {}.
 */
#include "zel/data_migration/FailedDataMigrationReport.h"

#include <utility>

namespace zel::data_migration {

FailedDataMigrationReport::FailedDataMigrationReport(
    std::string exception, std::string errorMessage, std::string migratedFrom)
    : ClientSelfUpdateFailedType("failed_data_migration", {}, {}, {}, {}, std::move(exception), {},
        std::move(errorMessage), std::move(migratedFrom), {}, {})
{
}

FailedDataMigrationReport::~FailedDataMigrationReport() = default;

} // namespace zel::data_migration
