#pragma once

// Starting an address or a program detached from the launcher, for the stores' launches and
// store pages. Nothing goes through a shell or command interpreter: an address is one argument
// of the desktop's opener, a program gets its arguments one by one.

#include "zel/fundamentals/optional/Optional.h"
#include "zel/process_launching/Pid.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::desktop_start {

class DesktopStarter {
public:
    virtual ~DesktopStarter() = default;

    // Hands the address, as it is, to the desktop's opener and returns without waiting. Empty
    // when the opener could not take it; otherwise the process id of what was started, or no
    // process (0) when the opener does not tell. Never throws.
    [[nodiscard]] virtual zel::fundamentals::Optional<zel::process_launching::Pid> startAddress(
        const std::string& address)
        = 0;

    // Starts the program in the folder and returns without waiting for it. Empty when it could
    // not be started. Never throws.
    [[nodiscard]] virtual zel::fundamentals::Optional<zel::process_launching::Pid> startProgram(
        const std::string& program, const std::vector<std::string>& arguments, const std::string& folder)
        = 0;

protected:
    DesktopStarter() = default;
    DesktopStarter(const DesktopStarter&) = default;
    DesktopStarter& operator=(const DesktopStarter&) = default;
};

// Hands one address to the desktop's opener as its only argument, without waiting; true when
// the opener was started. Never throws.
using AddressOpener = std::function<bool(const std::string& address)>;

// Addresses go to the opener it is given, programs through the process launcher.
class SystemDesktopStarter : public DesktopStarter {
public:
    explicit SystemDesktopStarter(AddressOpener addressOpener);

    [[nodiscard]] zel::fundamentals::Optional<zel::process_launching::Pid> startAddress(
        const std::string& address) override;
    [[nodiscard]] zel::fundamentals::Optional<zel::process_launching::Pid> startProgram(
        const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) override;

private:
    AddressOpener m_addressOpener;
};

// The process-wide starter of this system: addresses go to the desktop's default handler
// ("xdg-open"), programs through the process launcher.
[[nodiscard]] DesktopStarter& systemDesktopStarter();

} // namespace platform::desktop_start
