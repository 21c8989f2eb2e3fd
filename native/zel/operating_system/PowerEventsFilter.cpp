#include "zel/operating_system/PowerEventsFilter.h"

#include "zel/logging/Logging.h"

#include <fmt/format.h>

namespace zel::operating_system {

std::string powerEventLogLine(std::uint64_t event)
{
    switch (event) {
    case powerEventSuspend:
        return "Received PBT_APMSUSPEND. OS is going to sleep.";
    case powerEventResumeSuspend:
        return "Received PBT_APMRESUMESUSPEND. OS is resuming due to user action.";
    case powerEventResumeAutomatic:
        return "Received PBT_APMRESUMEAUTOMATIC. OS is resuming automatically.";
    default:
        return fmt::format("Received different power event: {}", event);
    }
}

bool filterPowerMessage(std::uint32_t message, std::uint64_t firstParameter)
{
    if (message == powerBroadcastMessage) {
        logging::logDebug("{}", powerEventLogLine(firstParameter));
    }
    return false;
}

PowerEventsFilter::~PowerEventsFilter() = default;

bool PowerEventsFilter::nativeEventFilter(const QByteArray& /*eventType*/, void* /*message*/, long* /*result*/)
{
    // The native events here (the window system's) carry no power broadcasts, so every event
    // passes on unread.
    return false;
}

} // namespace zel::operating_system
