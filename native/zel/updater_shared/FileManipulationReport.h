#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/problem_reports/ClientSelfUpdateFailedType.h"

#include <cstdint>
#include <string>

namespace zel::updater_shared {

// What the updater failed to do with files; the text is the report's sub-type.
enum class FileManipulationType : std::int32_t {
    failed_creating_directories_for_path = 0,
    failed_removing_files = 1,
    failed_extracting_files = 2,
    failed_moving_files = 3,
};

// Throws std::logic_error for a number that is no type.
[[nodiscard]] const std::string& fileManipulationTypeName(FileManipulationType type);

// Creating, removing, extracting or moving files failed.
class FailedFileManipulationReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    FailedFileManipulationReport(
        FileManipulationType type, Text destinationPath, Text problematicPath, Text exceptionText, Text errorMessage);
};

// Hands the report to the process-wide sender; false when there is none or it refused. Never throws.
bool reportFileManipulationFailure(FileManipulationType type, const std::string& path, const std::string& exceptionText,
    const std::string& errorMessage);
bool reportFileManipulationFailure(
    FileManipulationType type, const std::string& exceptionText, const std::string& errorMessage);

} // namespace zel::updater_shared

template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::updater_shared::FileManipulationType> = true;

template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::updater_shared::FileManipulationType>(
    zel::updater_shared::FileManipulationType type);
