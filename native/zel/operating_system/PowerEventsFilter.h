#pragma once

#include <QtCore/QAbstractNativeEventFilter>

#include <cstdint>
#include <string>

namespace zel::operating_system {

// The system's power broadcast message and the events it carries in its first parameter.
inline constexpr std::uint32_t powerBroadcastMessage = 0x218;
inline constexpr std::uint64_t powerEventSuspend = 4;
inline constexpr std::uint64_t powerEventResumeSuspend = 7;
inline constexpr std::uint64_t powerEventResumeAutomatic = 18;

// The debug line that a power event is logged with.
[[nodiscard]] std::string powerEventLogLine(std::uint64_t event);

// Logs the power event of a power broadcast message; other messages are not looked at. Always
// false: the message goes on to Qt and the window, and nothing else reacts to it here.
bool filterPowerMessage(std::uint32_t message, std::uint64_t firstParameter);

// Logs power events from the main thread's event dispatcher; installed there at start-up and
// removed when the event loop has ended. Runs on the main thread.
class PowerEventsFilter : public QAbstractNativeEventFilter {
public:
    PowerEventsFilter() = default;
    ~PowerEventsFilter() override;
    PowerEventsFilter(const PowerEventsFilter&) = delete;
    PowerEventsFilter& operator=(const PowerEventsFilter&) = delete;

    // Always false: every event goes on.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
};

} // namespace zel::operating_system
