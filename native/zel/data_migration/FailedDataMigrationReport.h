#pragma once

#include "zel/problem_reports/ClientSelfUpdateFailedType.h"

#include <string>

namespace zel::data_migration {

// The data left by an earlier launcher version could not be migrated (or backed up first).
class FailedDataMigrationReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    // Throws as the report base does before the report context is set.
    FailedDataMigrationReport(std::string exception, std::string errorMessage, std::string migratedFrom);
    ~FailedDataMigrationReport() override;
};

} // namespace zel::data_migration
