#pragma once

// Opening a file, folder or address with the program the desktop associates with it.

#include <chrono>
#include <string>

namespace platform::shell {

// How long the opener waits for the desktop's handler to answer before it counts the file as
// opened (some handlers stay in the foreground while the file is open).
inline constexpr std::chrono::milliseconds defaultHandlerAnswerTime{10'000};

// Hands the path (made absolute) to the desktop's default handler, "xdg-open", and blocks the
// calling thread until the handler answers or the answer time has passed. True when the
// handler took the path; false when it could not be started or reported a failure (for
// example a path that does not exist). Never throws.
bool openWithDefaultHandler(
    const std::string& path, std::chrono::milliseconds answerTime = defaultHandlerAnswerTime) noexcept;

// Hands the address as it is (for example "https://example.com/page") to the desktop's default
// handler, "xdg-open", as its only argument, and returns without waiting for the handler, which
// may stay open as long as the browser it starts. True when the handler was started. The caller
// decides which addresses may go out: the handler starts whatever program the desktop
// associates with the address's scheme. Never throws.
bool openAddressWithDefaultHandler(const std::string& address) noexcept;

} // namespace platform::shell
