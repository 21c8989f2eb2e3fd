#pragma once

#include "platform/connection_state/ConnectionState.h"

#include <atomic>

namespace platform::connection_state {

// Answers what a test sets (not connected, no flags, until then) and counts the questions.
class FakeConnectionState : public ConnectionState {
public:
    void setAnswer(const ConnectedState& answer) { m_answer = answer; }
    [[nodiscard]] int calls() const { return m_calls.load(); }

    [[nodiscard]] ConnectedState connectedState() const override
    {
        ++m_calls;
        return m_answer;
    }

private:
    ConnectedState m_answer;
    mutable std::atomic<int> m_calls{0};
};

} // namespace platform::connection_state
