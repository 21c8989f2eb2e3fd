#pragma once

#include "platform/sony_pad/PadLibrary.h"
#include "tests/support/common/Waiting.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::sony_pad {

// A pad library whose answers a test scripts per handle, safe to script from one thread while
// another polls. A poller that queries the information of all four handles in every poll can be
// held at the start of each poll and let through one poll at a time.
class FakePadLibrary : public PadLibrary {
public:
    // What one handle answers; a non-zero result makes that query fail with it.
    struct Pad {
        int informationResult = 0;
        int typeResult = 0;
        int busResult = 0;
        int stateResult = 0;
        bool connected = false;
        int controllerType = controllerTypeDualSense;
        int busType = busTypeUsb;
        std::uint8_t leftStickDeadZone = 0;
        std::uint8_t rightStickDeadZone = 0;
        PadState state;
    };

    struct OpenCall {
        int userId;
        int type;
        int index;
    };

    void setInitialiseResult(int result)
    {
        const std::lock_guard lock(m_mutex);
        m_initialiseResult = result;
    }

    // The answer to opening the user; by default its handle, the user id minus 1.
    void setOpenResult(int userId, int result)
    {
        const std::lock_guard lock(m_mutex);
        m_openResults[userId] = result;
    }

    void setPad(int handle, const Pad& pad)
    {
        const std::lock_guard lock(m_mutex);
        m_pads[handle] = pad;
    }

    void updatePad(int handle, const std::function<void(Pad&)>& change)
    {
        const std::lock_guard lock(m_mutex);
        change(m_pads[handle]);
    }

    // From now on every poll waits at its start until runPolls lets it through.
    void holdPolls()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = true;
    }

    // Lets the given number of polls run and returns once the poll after them waits at its start;
    // false when that does not happen within the wait limit.
    [[nodiscard]] bool runPolls(int count = 1)
    {
        std::unique_lock lock(m_mutex);
        const int target = m_pollsStarted + count;
        m_allowedPolls += count;
        m_changed.notify_all();
        return m_changed.wait_for(
            lock, zel::test_support::waitLimit, [&] { return m_pollsStarted >= target && m_pollWaiting; });
    }

    // Waits until a poll waits at its start; false when none does within the wait limit.
    [[nodiscard]] bool waitForHeldPoll()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, zel::test_support::waitLimit, [&] { return m_pollWaiting; });
    }

    // Polls run freely again.
    void releasePolls()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }

    [[nodiscard]] std::optional<InitialisationParameters> initialisationParameters() const
    {
        const std::lock_guard lock(m_mutex);
        return m_parameters;
    }

    [[nodiscard]] std::vector<OpenCall> openCalls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_openCalls;
    }

    [[nodiscard]] int informationQueries() const
    {
        const std::lock_guard lock(m_mutex);
        return m_informationQueries;
    }

    [[nodiscard]] int stateReads(int handle) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_stateReads.find(handle);
        return found == m_stateReads.end() ? 0 : found->second;
    }

    [[nodiscard]] bool terminated() const
    {
        const std::lock_guard lock(m_mutex);
        return m_terminated;
    }

    int initialise(const InitialisationParameters& parameters) override
    {
        const std::lock_guard lock(m_mutex);
        m_parameters = parameters;
        return m_initialiseResult;
    }

    int open(int userId, int type, int index) override
    {
        const std::lock_guard lock(m_mutex);
        m_openCalls.push_back(OpenCall{userId, type, index});
        const auto found = m_openResults.find(userId);
        return found == m_openResults.end() ? userId - 1 : found->second;
    }

    int readState(int handle, PadState& state) override
    {
        const std::lock_guard lock(m_mutex);
        ++m_stateReads[handle];
        const Pad* pad = padOf(handle);
        if (pad == nullptr) {
            return errorInvalidHandle;
        }
        if (pad->stateResult != 0) {
            return pad->stateResult;
        }
        state = pad->state;
        return 0;
    }

    int getControllerInformation(int handle, ControllerInformation& information) override
    {
        std::unique_lock lock(m_mutex);
        if (m_informationQueries++ % 4 == 0) {
            waitAtPollStart(lock);
        }
        const Pad* pad = padOf(handle);
        if (pad == nullptr) {
            return errorInvalidHandle;
        }
        if (pad->informationResult != 0) {
            return pad->informationResult;
        }
        information = ControllerInformation{};
        information.leftStickDeadZone = pad->leftStickDeadZone;
        information.rightStickDeadZone = pad->rightStickDeadZone;
        information.connected = pad->connected ? 1 : 0;
        return 0;
    }

    int getControllerType(int handle, int& type) override
    {
        const std::lock_guard lock(m_mutex);
        const Pad* pad = padOf(handle);
        if (pad == nullptr) {
            return errorInvalidHandle;
        }
        if (pad->typeResult != 0) {
            return pad->typeResult;
        }
        type = pad->controllerType;
        return 0;
    }

    int getBusType(int handle, int& busType) override
    {
        const std::lock_guard lock(m_mutex);
        const Pad* pad = padOf(handle);
        if (pad == nullptr) {
            return errorInvalidHandle;
        }
        if (pad->busResult != 0) {
            return pad->busResult;
        }
        busType = pad->busType;
        return 0;
    }

    void terminate() override
    {
        const std::lock_guard lock(m_mutex);
        m_terminated = true;
    }

private:
    // Handles are what open answered; a never scripted one answers like a handle without a pad.
    const Pad* padOf(int handle)
    {
        if (handle < 0) {
            return nullptr;
        }
        return &m_pads[handle];
    }

    void waitAtPollStart(std::unique_lock<std::mutex>& lock)
    {
        while (m_holding && m_allowedPolls == 0) {
            m_pollWaiting = true;
            m_changed.notify_all();
            m_changed.wait(lock);
        }
        m_pollWaiting = false;
        if (m_allowedPolls > 0) {
            --m_allowedPolls;
        }
        ++m_pollsStarted;
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex; // guards every member below
    std::condition_variable m_changed;
    int m_initialiseResult = 0;
    std::map<int, int> m_openResults;
    std::map<int, Pad> m_pads;
    std::optional<InitialisationParameters> m_parameters;
    std::vector<OpenCall> m_openCalls;
    std::map<int, int> m_stateReads;
    int m_informationQueries = 0;
    bool m_terminated = false;
    bool m_holding = false;
    int m_allowedPolls = 0;
    int m_pollsStarted = 0;
    bool m_pollWaiting = false;
};

} // namespace platform::sony_pad
