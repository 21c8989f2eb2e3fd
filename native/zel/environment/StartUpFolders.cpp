/*
 * Turns a folder that cannot be named into one readable line at start-up. Each check runs the
 * ordinary folder function and throws its result away: what counts is whether it throws, and that
 * a success leaves the launcher's folders cached for later callers.
 */
#include "zel/environment/StartUpFolders.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/error_handling/TracedError.h"
#include "zel/service_library/SharedConstants.h"

#include <Poco/Exception.h>

#include <fmt/format.h>

#include <exception>
#include <functional>

namespace zel::environment {
namespace {

fundamentals::Optional<std::string> problemNaming(const char* folder, const std::function<void()>& name) noexcept
{
    // The outer try also covers the handlers of the inner one, since building their message can
    // throw too. Poco::Exception derives from std::exception, so its handler must come first for
    // displayText to be used.
    try {
        try {
            name();
            return {};
        } catch (const error_handling::TracedError& error) {
            return fmt::format("The {} cannot be used. {}", folder, error.message());
        } catch (const Poco::Exception& error) {
            return fmt::format("The {} cannot be used. {}", folder, error.displayText());
        } catch (const std::exception& error) {
            return fmt::format("The {} cannot be used. {}", folder, error.what());
        }
    } catch (...) {
        // Formatting failed, or the naming threw something that is no exception: a fixed line,
        // without the folder or the reason.
        return std::string("A folder cannot be used.");
    }
}

} // namespace

fundamentals::Optional<std::string> unusableStartUpFolder() noexcept
{
    // The first problem ends the check, so the common folder is not tried after a failure here.
    if (auto problem = problemNaming("launcher's data folder",
            [] {
                (void)launcherDataDirectory();
                (void)launcherConfigDirectory();
            });
        problem.hasValue()) {
        return problem;
    }
    return problemNaming("common application data folder", [] { (void)service_library::vessaEnvironmentFilePath(); });
}

} // namespace zel::environment
