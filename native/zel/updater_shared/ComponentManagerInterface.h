#pragma once

#include "zel/fundamentals/ReturnCode.h"

#include <functional>
#include <string>

namespace zel::updater_shared {

class IProgressVisualization;

// The update work on the updater's components, one operation per strategy step. Every
// operation runs on the thread that runs the strategy and answers the code the process ends with.
class ComponentManagerInterface {
public:
    using PostMoveAction = std::function<fundamentals::ReturnCode()>;

    virtual ~ComponentManagerInterface() = default;

    virtual fundamentals::ReturnCode downloadAllComponents(IProgressVisualization& visualisation) = 0;
    virtual fundamentals::ReturnCode prefetchUpdater(IProgressVisualization& visualisation, bool launchPrefetched) = 0;
    // The flag has no effect.
    virtual fundamentals::ReturnCode moveAllComponents(IProgressVisualization& visualisation, bool unused) = 0;
    [[nodiscard]] virtual bool hasComponent(const std::string& componentId) const = 0;
    virtual fundamentals::ReturnCode verifyPendingVersion() = 0;
    virtual fundamentals::ReturnCode rollbackAllComponents(IProgressVisualization& visualisation) = 0;
    // Runs after a successful move, in the order added; a non-zero result becomes the move's.
    // The action must not be empty.
    virtual void addPostMoveAction(PostMoveAction action) = 0;
    // Takes the updater instance lock for the operations that follow, which then run under it: a
    // strategy of several operations reads no staged or state file before it holds the lock, and
    // no other updater comes in between them. Successful; UpdaterAlreadyRunning while another
    // updater holds it; diskFailure when it cannot be made. Held until releaseInstanceLock or the
    // manager's end.
    virtual fundamentals::ReturnCode holdInstanceLock(fundamentals::ReturnCode diskFailure) = 0;
    virtual void releaseInstanceLock() noexcept = 0;

protected:
    ComponentManagerInterface() = default;
    ComponentManagerInterface(const ComponentManagerInterface&) = default;
    ComponentManagerInterface& operator=(const ComponentManagerInterface&) = default;
};

} // namespace zel::updater_shared
