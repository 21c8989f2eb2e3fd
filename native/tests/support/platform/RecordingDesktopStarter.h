/*
 * Keeps every requested start in call order, addresses and programs in separate lists, and gives
 * both kinds of start the same scripted answer. A test sets the answer, runs its caller and then
 * reads the lists. One mutex covers the answer and both lists, so the caller may start things from
 * another thread.
 */
#pragma once

#include "platform/desktop_start/DesktopStarter.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform::desktop_start {

// Records what it is asked to start and answers as scripted; starts nothing. Any thread.
class RecordingDesktopStarter : public DesktopStarter {
public:
    struct ProgramStart {
        std::string program;
        std::vector<std::string> arguments;
        std::string folder;
    };

    // The answer of every later start: empty for a failed start.
    void setResult(zel::fundamentals::Optional<zel::process_launching::Pid> result)
    {
        const std::lock_guard lock(m_mutex);
        m_result = std::move(result);
    }

    // Returns a copy made under the lock, so a later start cannot change the list while the test
    // reads it.
    [[nodiscard]] std::vector<std::string> addresses() const
    {
        const std::lock_guard lock(m_mutex);
        return m_addresses;
    }

    [[nodiscard]] std::vector<ProgramStart> programs() const
    {
        const std::lock_guard lock(m_mutex);
        return m_programs;
    }

    [[nodiscard]] zel::fundamentals::Optional<zel::process_launching::Pid> startAddress(
        const std::string& address) override
    {
        const std::lock_guard lock(m_mutex);
        m_addresses.push_back(address);
        // The answer is copied, not used up: it holds for the next start too.
        return m_result;
    }

    [[nodiscard]] zel::fundamentals::Optional<zel::process_launching::Pid> startProgram(
        const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) override
    {
        const std::lock_guard lock(m_mutex);
        m_programs.push_back({program, arguments, folder});
        return m_result;
    }

private:
    // Guards every member below.
    mutable std::mutex m_mutex;
    // Until setResult is called, each start succeeds with this pid, which belongs to no process
    // started here.
    zel::fundamentals::Optional<zel::process_launching::Pid> m_result{zel::process_launching::Pid(4242)};
    std::vector<std::string> m_addresses;
    std::vector<ProgramStart> m_programs;
};

} // namespace platform::desktop_start
