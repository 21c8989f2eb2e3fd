#include "platform/elevation/LinuxElevationBackend.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace platform::elevation {

namespace {

// The kernel keeps the first 15 bytes of an executable's file name as the process's name.
constexpr std::size_t processNameLength = 15;

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> processName(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!file || !std::getline(file, name)) {
        return std::nullopt;
    }
    return name;
}

// The real user id of the process, from the "Uid:" line of its status (readable for every
// process, a set-user-id one included).
std::optional<uid_t> realUserId(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (file && std::getline(file, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            uid_t uid = 0;
            if (fields >> uid) {
                return uid;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<uid_t> parseUserId(const char* text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view view(text);
    uid_t value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || error != std::errc() || end != view.data() + view.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> variables;
    for (char** each = environ; each != nullptr && *each != nullptr; ++each) {
        variables.emplace_back(*each);
    }
    return variables;
}

} // namespace

std::vector<std::string> elevatedCommand(const std::string& elevator, const StartRequest& request)
{
    // An absolute path starts with "/", so the elevator never reads it as one of its options.
    std::vector<std::string> argv{elevator, absoluteProgramPath(request.program)};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    return argv;
}

std::vector<std::string> userSwitchCommand(const std::string& userSwitch, const User& user, const StartRequest& request)
{
    std::vector<std::string> argv{userSwitch, "--reuid=" + std::to_string(user.uid),
        "--regid=" + std::to_string(user.gid), "--init-groups", "--", absoluteProgramPath(request.program)};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    return argv;
}

std::vector<std::string> userEnvironment(const User& user, const std::vector<std::string>& current)
{
    const std::vector<std::pair<std::string, std::string>> replaced{
        {"HOME", user.home}, {"USER", user.name}, {"LOGNAME", user.name}, {"SHELL", user.shell}};
    std::vector<std::string> result;
    for (const std::string& variable : current) {
        const std::string name = variable.substr(0, variable.find('='));
        bool isReplaced = false;
        for (const auto& [replacedName, value] : replaced) {
            isReplaced = isReplaced || name == replacedName;
        }
        if (!isReplaced) {
            result.push_back(variable);
        }
    }
    for (const auto& [name, value] : replaced) {
        result.push_back(name + "=" + value);
    }
    return result;
}

std::optional<uid_t> invokingUserId(const char* sudoUid, const char* pkexecUid)
{
    if (auto uid = parseUserId(sudoUid)) {
        return uid;
    }
    return parseUserId(pkexecUid);
}

std::optional<User> lookUpUser(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int result = 0;
    while ((result = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (result != 0 || found == nullptr) {
        return std::nullopt;
    }
    return User{entry.pw_uid, entry.pw_gid, entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : "",
        entry.pw_shell ? entry.pw_shell : ""};
}

LinuxElevationBackend::LinuxElevationBackend(HelperPrograms programs, std::chrono::milliseconds promptPollInterval)
    : m_programs(std::move(programs))
    , m_promptPollInterval(promptPollInterval)
{
}

bool LinuxElevationBackend::isElevated()
{
    return ::geteuid() == 0;
}

bool LinuxElevationBackend::isRunningAsSystem()
{
    std::call_once(m_systemOnce, [this] {
        m_runningAsSystem
            = ::geteuid() == 0 && std::getenv("SUDO_UID") == nullptr && std::getenv("PKEXEC_UID") == nullptr;
    });
    return m_runningAsSystem;
}

ChildProcess LinuxElevationBackend::start(const StartRequest& request)
{
    std::vector<std::string> argv{request.program};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    return spawnProcess(argv, request.workingDirectory);
}

ElevatedStart LinuxElevationBackend::startElevated(const StartRequest& request)
{
    ChildProcess child;
    try {
        child = spawnProcess(elevatedCommand(m_programs.elevator, request), {});
    } catch (const StartError& error) {
        return ElevatedStart{ElevatedStart::Outcome::Failed, {}, error.errorCode()};
    }
    // The elevator asks the user, then replaces itself with the program (same process). It is
    // answered once the process runs as another user than this one, carries another name than
    // the elevator's, or ends with the elevator's refusal statuses. Right after the start the process may still carry
    // this process's name for a moment (the name changes late in the exec); that name counts as the program's only once
    // the elevator's has been seen.
    const std::string elevatorName = baseName(m_programs.elevator).substr(0, processNameLength);
    const std::string ownName = processName(::getpid()).value_or(std::string());
    bool elevatorSeen = false;
    for (;;) {
        std::optional<ExitStatus> ended;
        try {
            ended = child.poll();
        } catch (const WaitError& error) {
            return ElevatedStart{ElevatedStart::Outcome::Failed, {}, error.code().value()};
        }
        if (ended) {
            if (!ended->signalled && ended->value == elevatorDeclinedStatus) {
                child.wait();
                return ElevatedStart{ElevatedStart::Outcome::Declined, {}, 0};
            }
            if (!ended->signalled && ended->value == elevatorRefusedStatus) {
                child.wait();
                return ElevatedStart{ElevatedStart::Outcome::Failed, {}, ended->value};
            }
            // The program ran and has already ended; its status stays with the handle.
            return ElevatedStart{ElevatedStart::Outcome::Started, child, 0};
        }
        // The elevator takes the target user's ids only once the user agreed, right before it
        // becomes the program: answered, whatever the program is called (the updater elevating
        // itself carries this process's name).
        if (const std::optional<uid_t> uid = realUserId(child.pid()); uid && *uid != ::getuid()) {
            return ElevatedStart{ElevatedStart::Outcome::Started, child, 0};
        }
        if (const std::optional<std::string> name = processName(child.pid())) {
            if (*name == elevatorName) {
                elevatorSeen = true;
            } else if (*name != ownName || elevatorSeen) {
                return ElevatedStart{ElevatedStart::Outcome::Started, child, 0};
            }
        }
        std::this_thread::sleep_for(m_promptPollInterval);
    }
}

std::optional<User> LinuxElevationBackend::invokingUser()
{
    const std::optional<uid_t> uid = invokingUserId(std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID"));
    return uid ? lookUpUser(*uid) : std::nullopt;
}

std::optional<User> LinuxElevationBackend::consoleUser()
{
    return std::nullopt;
}

ChildProcess LinuxElevationBackend::startAsUser(const User& user, const StartRequest& request)
{
    return spawnProcess(userSwitchCommand(m_programs.userSwitch, user, request), request.workingDirectory,
        userEnvironment(user, currentEnvironment()));
}

ChildProcess LinuxElevationBackend::openDocument(const StartRequest& request)
{
    // The opener takes the document alone; an absolute path is never read as one of its options.
    std::vector<std::string> argv{m_programs.documentOpener, absoluteProgramPath(request.program)};
    // The opener is looked up like a command; spawnProcess runs paths only.
    if (argv.front().find('/') == std::string::npos) {
        for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"}) {
            const std::string candidate = folder + argv.front();
            if (::access(candidate.c_str(), X_OK) == 0) {
                argv.front() = candidate;
                break;
            }
        }
    }
    return spawnProcess(argv, request.workingDirectory);
}

} // namespace platform::elevation
