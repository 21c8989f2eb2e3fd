#pragma once

#include "platform/elevation/ElevationBackend.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::elevation {

// Where the backend finds its helper programs.
struct HelperPrograms {
    std::string elevator = "/usr/bin/pkexec";
    std::string userSwitch = "/usr/bin/setpriv";
    std::string documentOpener = "xdg-open";
};

// pkexec's exit status when the user dismissed its authentication dialog.
inline constexpr int elevatorDeclinedStatus = 126;
// pkexec's exit status when the user may not run the program or no dialog could be shown.
inline constexpr int elevatorRefusedStatus = 127;

// The argv that starts the program elevated: the elevator, the absolute program path, the
// arguments unchanged.
[[nodiscard]] std::vector<std::string> elevatedCommand(const std::string& elevator, const StartRequest& request);

// The argv that starts the program as the user: the user switch with the user's ids and groups,
// then the absolute program path and the arguments unchanged.
[[nodiscard]] std::vector<std::string> userSwitchCommand(
    const std::string& userSwitch, const User& user, const StartRequest& request);

// The environment for a program run as the user: the given one with HOME, USER, LOGNAME and
// SHELL taken from the user's account.
[[nodiscard]] std::vector<std::string> userEnvironment(const User& user, const std::vector<std::string>& current);

// The invoking user's id from the values of SUDO_UID and PKEXEC_UID (the first one that is a
// whole number and not 0).
[[nodiscard]] std::optional<uid_t> invokingUserId(const char* sudoUid, const char* pkexecUid);

// The user account of the id, from the account database.
[[nodiscard]] std::optional<User> lookUpUser(uid_t uid);

class LinuxElevationBackend : public ElevationBackend {
public:
    explicit LinuxElevationBackend(
        HelperPrograms programs = {}, std::chrono::milliseconds promptPollInterval = std::chrono::milliseconds(20));

    bool isElevated() override;
    bool isRunningAsSystem() override;
    ChildProcess start(const StartRequest& request) override;
    ElevatedStart startElevated(const StartRequest& request) override;
    std::optional<User> invokingUser() override;
    // The console user is not looked for: a system process has no user to act for here.
    std::optional<User> consoleUser() override;
    ChildProcess startAsUser(const User& user, const StartRequest& request) override;
    ChildProcess openDocument(const StartRequest& request) override;

private:
    HelperPrograms m_programs;
    std::chrono::milliseconds m_promptPollInterval;
    std::once_flag m_systemOnce;
    bool m_runningAsSystem = false; // written once under m_systemOnce
};

} // namespace platform::elevation
