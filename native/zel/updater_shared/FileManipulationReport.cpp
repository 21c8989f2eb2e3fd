/*
 * Builds reports of failed file operations and hands them to the process-wide sender. The
 * enumeration value becomes the report's sub-type through fileManipulationTypeName, which
 * toValueName uses as well, so both give the same text. The two reportFileManipulationFailure
 * overloads differ only in whether a path goes along, and both end in schedule.
 */
#include "zel/updater_shared/FileManipulationReport.h"

#include "zel/problem_reports/ProblemReportSender.h"

#include <utility>

namespace zel::updater_shared {
namespace {

bool schedule(const FailedFileManipulationReport& report)
{
    auto* sender = problem_reports::ProblemReportSender::instance();
    return sender != nullptr && sender->scheduleReport(report);
}

} // namespace

const std::string& fileManipulationTypeName(FileManipulationType type)
{
    // Static, because references to these texts are returned and must outlive the call.
    static const std::string creating{"failed_creating_directories_for_path"};
    static const std::string removing{"failed_removing_files"};
    static const std::string extracting{"failed_extracting_files"};
    static const std::string moving{"failed_moving_files"};
    switch (type) {
    case FileManipulationType::failed_creating_directories_for_path:
        return creating;
    case FileManipulationType::failed_removing_files:
        return removing;
    case FileManipulationType::failed_extracting_files:
        return extracting;
    case FileManipulationType::failed_moving_files:
        return moving;
    }
    // Reached only by a number cast to the enumeration that is none of its values.
    fundamentals::throwUnrecognisedConversion("FileManipulationType", fundamentals::toUnderlying(type));
}

// The base takes its texts by position, with the problematic path before the destination path: the
// reverse of the order here.
FailedFileManipulationReport::FailedFileManipulationReport(
    FileManipulationType type, Text destinationPath, Text problematicPath, Text exceptionText, Text errorMessage)
    : ClientSelfUpdateFailedType(fileManipulationTypeName(type), std::move(problematicPath), std::move(destinationPath),
        {}, {}, std::move(exceptionText), {}, std::move(errorMessage), {}, {}, {})
{
}

bool reportFileManipulationFailure(FileManipulationType type, const std::string& path, const std::string& exceptionText,
    const std::string& errorMessage)
{
    // The path is reported as the destination path; the problematic path gets {}.
    return schedule(FailedFileManipulationReport(type, path, {}, exceptionText, errorMessage));
}

bool reportFileManipulationFailure(
    FileManipulationType type, const std::string& exceptionText, const std::string& errorMessage)
{
    return schedule(FailedFileManipulationReport(type, {}, {}, exceptionText, errorMessage));
}

} // namespace zel::updater_shared

template <>
std::string zel::fundamentals::toValueName<zel::updater_shared::FileManipulationType>(
    zel::updater_shared::FileManipulationType type)
{
    return zel::updater_shared::fileManipulationTypeName(type);
}
