/*
 * Keeps a function with a name and calls it from the destructor, however the scope is left. A move
 * takes the function along and disarms the source, so the action runs once.
 */
#include "zel/fundamentals/NamedDeferredAction.h"

#include "zel/logging/Logging.h"

#include <exception>
#include <utility>

namespace zel::fundamentals {

NamedDeferredAction::NamedDeferredAction(std::string name, std::function<void()> action) noexcept
    : m_name(std::move(name))
    , m_action(std::move(action))
{
}

NamedDeferredAction::NamedDeferredAction(NamedDeferredAction&& other) noexcept
    : m_name(std::move(other.m_name))
    , m_action(std::move(other.m_action))
{
    // A moved-from std::function is not guaranteed to be empty.
    other.m_action = nullptr;
}

NamedDeferredAction::~NamedDeferredAction()
{
    // Empty after a move, or if constructed with an empty function; calling it would throw
    // std::bad_function_call.
    if (!m_action) {
        return;
    }
    logging::logDebug("Executing '{}'.", m_name);
    try {
        m_action();
    } catch (const std::exception& error) {
        logging::logError("Error while destroying '{}'. {}", m_name, error.what());
    } catch (...) {
        logging::logError("Unknown error while destroying '{}'!", m_name);
    }
}

} // namespace zel::fundamentals
