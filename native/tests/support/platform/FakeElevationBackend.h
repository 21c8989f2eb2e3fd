#pragma once

#include "platform/elevation/ElevationBackend.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::elevation {

// A backend whose answers a test sets. Every start it lets through runs the requested program as a
// real child at the current privilege level, so waits and kills work as on the system; what was
// asked for is recorded.
class FakeElevationBackend : public ElevationBackend {
public:
    enum class Call { Start, StartElevated, StartAsUser, OpenDocument };

    struct Record {
        Call call;
        StartRequest request;
        std::optional<User> user;
    };

    // Answers.
    bool elevated = false;
    bool runningAsSystem = false;
    std::optional<User> invoking;
    std::optional<User> console;
    ElevatedStart::Outcome promptOutcome = ElevatedStart::Outcome::Started;
    int promptErrorCode = 0;
    // When set, startAsUser / openDocument fail with it.
    std::optional<StartError> userStartFailure;
    std::optional<StartError> documentFailure;

    bool isElevated() override { return elevated; }
    bool isRunningAsSystem() override { return runningAsSystem; }

    ChildProcess start(const StartRequest& request) override
    {
        record(Call::Start, request);
        return run(request);
    }

    ElevatedStart startElevated(const StartRequest& request) override
    {
        record(Call::StartElevated, request);
        if (promptOutcome != ElevatedStart::Outcome::Started) {
            return ElevatedStart{promptOutcome, {}, promptErrorCode};
        }
        // As the elevator does: the program alone, without the working directory.
        StartRequest elevatedRequest = request;
        elevatedRequest.workingDirectory.clear();
        return ElevatedStart{ElevatedStart::Outcome::Started, run(elevatedRequest), 0};
    }

    std::optional<User> invokingUser() override { return invoking; }
    std::optional<User> consoleUser() override { return console; }

    ChildProcess startAsUser(const User& user, const StartRequest& request) override
    {
        record(Call::StartAsUser, request, user);
        if (userStartFailure) {
            throw *userStartFailure;
        }
        return run(request);
    }

    ChildProcess openDocument(const StartRequest& request) override
    {
        record(Call::OpenDocument, request);
        if (documentFailure) {
            throw *documentFailure;
        }
        return spawnProcess({"/bin/true"}, request.workingDirectory);
    }

    [[nodiscard]] std::vector<Record> records() const
    {
        const std::lock_guard lock(m_mutex);
        return m_records;
    }

private:
    static ChildProcess run(const StartRequest& request)
    {
        std::vector<std::string> argv{request.program};
        argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
        return spawnProcess(argv, request.workingDirectory);
    }

    void record(Call call, const StartRequest& request, std::optional<User> user = std::nullopt)
    {
        const std::lock_guard lock(m_mutex);
        m_records.push_back(Record{call, request, std::move(user)});
    }

    mutable std::mutex m_mutex; // guards m_records
    std::vector<Record> m_records;
};

} // namespace platform::elevation
