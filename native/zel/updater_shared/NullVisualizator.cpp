/*
 * Logs error texts, passed as an argument so that braces in them stay plain text.
 */
#include "zel/updater_shared/NullVisualizator.h"

#include "zel/logging/Logging.h"

namespace zel::updater_shared {

void NullVisualizator::showError(const std::string& text)
{
    logging::logError("{}", text);
}

} // namespace zel::updater_shared
