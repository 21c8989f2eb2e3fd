/*
 * Passes a fixed report name, the error text and the reason name to the base class and leaves its
 * other arguments at their defaults.
 */
#include "zel/updater_metadata/LaunchingUpdaterFailedReport.h"

#include <utility>

namespace zel::updater_metadata::internals {

LaunchingUpdaterFailedReport::LaunchingUpdaterFailedReport(std::string errorText, std::string reasonName)
    : ClientSelfUpdateFailedType(
        "launching_updater_failed", std::move(errorText), {}, {}, {}, {}, {}, {}, {}, std::move(reasonName), {})
{
}

} // namespace zel::updater_metadata::internals
