/*
 * Hands addresses to an injected opener and programs to a process launcher. Both paths turn a
 * std::exception into a log line and an empty answer, so callers check the Optional to learn of a
 * failure.
 */
#include "platform/desktop_start/DesktopStarter.h"

#include "zel/logging/Logging.h"
#include "zel/process_launching/ProcessLauncher.h"

#include "platform/shell/ShellOpener.h"

#include <exception>
#include <utility>

namespace platform::desktop_start {

SystemDesktopStarter::SystemDesktopStarter(AddressOpener addressOpener)
    : m_addressOpener(std::move(addressOpener))
{
}

zel::fundamentals::Optional<zel::process_launching::Pid> SystemDesktopStarter::startAddress(const std::string& address)
{
    try {
        // An empty std::function throws when called, so it is tested first and answers just as an
        // opener that returns false does.
        if (!m_addressOpener || !m_addressOpener(address)) {
            return {};
        }
        // The opener reaps its own handler and does not tell its id.
        return zel::process_launching::Pid();
    } catch (const std::exception& error) {
        zel::logging::logError("Failed to hand an address to the desktop opener. {}", error.what());
        return {};
    }
}

zel::fundamentals::Optional<zel::process_launching::Pid> SystemDesktopStarter::startProgram(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& folder)
{
    try {
        zel::process_launching::StartInfo startInfo;
        startInfo.command = program;
        // Each argument stays one entry: "--title" and "a b" give two, the space kept inside the
        // second.
        for (const std::string& argument : arguments) {
            startInfo.arguments.emplace_back(argument);
        }
        startInfo.initialDirectory = folder;
        startInfo.wait = false;
        // The launcher's end leaves the child running and reaps it in the background when it ends.
        zel::process_launching::ProcessLauncher launcher;
        return launcher.launch(startInfo).pid;
    } catch (const std::exception& error) {
        zel::logging::logError("Failed to start '{}' detached. {}", program, error.what());
        return {};
    }
}

DesktopStarter& systemDesktopStarter()
{
    // Built on the first call, once even if threads race for it; later calls share the same
    // object.
    static SystemDesktopStarter starter(&shell::openAddressWithDefaultHandler);
    return starter;
}

} // namespace platform::desktop_start
