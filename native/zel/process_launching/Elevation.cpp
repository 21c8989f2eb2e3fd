/*
 * Starts programs under a chosen user and opens documents, leaving the actual start to the
 * ElevationBackend passed in. deelevatedLaunch picks the route: RunUserProcess for the system
 * account, launchWithShellToken otherwise. The two report failure differently, by return code and
 * by exception, and deelevatedLaunch turns both into one ProcessError. Each start request carries
 * the full argument texts, while log lines are built from the shortened log forms.
 * hasCompatibilityLayer stands apart and only reads the registry.
 */
#include "zel/process_launching/Elevation.h"

#include "zel/file_system/Path.h"
#include "zel/logging/Logging.h"
#include "zel/operating_system/WindowsRegistry.h"
#include "zel/process_launching/ProcessError.h"

#include "platform/elevation/ElevationBackend.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <Poco/Path.h>

#include <fmt/format.h>

#include <mutex>
#include <optional>

namespace zel::process_launching {

namespace {

// Under either key, a value is named after the program's path and its data lists the layers. A
// match under one key is enough.
constexpr const char* layerKeys[] = {
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers",
    "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers",
};

constexpr const char* deelevatedLaunchFailed = "Failed to launch process {}.";
// The last placeholder takes the backend's numeric code or, for other exceptions, their what()
// text.
constexpr const char* userProcessFailed = "Couldn't create process as user.\nProcess path: {}, command line {}, "
                                          "working directory: {}, error code {}";
constexpr const char* documentFailed
    = "Failed to launch document='{}' with arguments='{}', workingDir='{}', error code='{}'.";

// Compares whole words, case included. For "~ RUNASADMIN HIGHDPIAWARE" the pieces are "~",
// "RUNASADMIN" and "HIGHDPIAWARE"; the first becomes empty and is passed over, the second matches
// the layer "RUNASADMIN".
bool layerListNames(const QString& layers, const QString& layer)
{
    for (QString piece : layers.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        piece.remove(QLatin1Char('~'));
        // Without the empty check, a lone "~" would match an empty layer name.
        if (!piece.isEmpty() && piece == layer) {
            return true;
        }
    }
    return false;
}

// The program's path in double quotes followed by its arguments, for the log.
std::vector<Argument> commandLineList(const std::string& path, const std::vector<Argument>& arguments)
{
    std::vector<Argument> list{Argument("\"" + path + "\"")};
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

// The request holds sensitive arguments in full, so it must not be logged.
platform::elevation::StartRequest requestFor(
    const std::string& program, const std::vector<Argument>& arguments, const std::string& workingDirectory)
{
    return platform::elevation::StartRequest{program, argumentTexts(arguments), workingDirectory};
}

} // namespace

bool hasCompatibilityLayer(const std::string& path, const std::string& layer) noexcept
{
    try {
        const QString valueName = QString::fromStdString(path);
        const QString layerName = QString::fromStdString(layer);
        for (const char* key : layerKeys) {
            const operating_system::WindowsRegistry registry(QString::fromLatin1(key));
            // A program without a value under this key may still have one under the next.
            if (!registry.contains(valueName)) {
                continue;
            }
            if (layerListNames(registry.value(valueName).toString(), layerName)) {
                return true;
            }
        }
    } catch (...) {
        // An unreadable registry holds no layer.
    }
    return false;
}

platform::elevation::ChildProcess deelevatedLaunch(platform::elevation::ElevationBackend& backend,
    const file_system::Path& path, const std::vector<Argument>& arguments, const std::string& initialDirectory)
{
    logging::logDebug("Launching executable '{}' with arguments '{}'.", path,
        argumentsToText(commandLineList(path.text(), arguments)));

    platform::elevation::ChildProcess child;
    // The account decides whose session is used: consoleUser for the system account, invokingUser
    // for an elevated user.
    if (backend.isRunningAsSystem()) {
        logging::logInformation("Deelevating while running as system user.");
        // RunUserProcess has already logged the reason and hands back only a number, so this error
        // carries no cause, unlike the one below.
        if (RunUserProcess(backend, path.text(), arguments, initialDirectory, child) != 0) {
            throw ProcessError(fmt::format(deelevatedLaunchFailed, path));
        }
    } else {
        logging::logInformation("Deelevating while running as admin user.");
        try {
            child = launchWithShellToken(backend, path.text(), arguments, initialDirectory);
        } catch (const ProcessError& error) {
            // The inner error is kept as the cause, so the outer text can stay the same for both
            // routes.
            throw ProcessError(fmt::format(deelevatedLaunchFailed, path), error);
        }
    }
    logging::logInformation("Process '{}' started deelevated successfully.", path);
    return child;
}

// Reports every expected failure, a missing user or a refused start, as a ProcessError, and logs
// nothing itself. The current directory is passed on as given, with no default for an empty one.
platform::elevation::ChildProcess launchWithShellToken(platform::elevation::ElevationBackend& backend,
    const std::string& applicationPath, const std::vector<Argument>& arguments, const std::string& currentDirectory)
{
    // The desktop's user is the one who started this elevated process.
    const std::optional<platform::elevation::User> user = backend.invokingUser();
    if (!user) {
        throw ProcessError("No desktop shell is present.");
    }
    try {
        return backend.startAsUser(*user, requestFor(applicationPath, arguments, currentDirectory));
    } catch (const platform::elevation::StartError& error) {
        // Callers handle ProcessError, so the backend's StartError is translated here, with its
        // code put in the text and the original kept as the cause.
        throw ProcessError(
            fmt::format("Starting the process as the user {} failed with code {}.", user->name, error.errorCode()),
            error);
    }
}

// Being noexcept, it turns failures into a logged line and the result 1. The child is assigned
// only when the start succeeds, so after a 1 the caller's handle is as it was before.
int RunUserProcess(platform::elevation::ElevationBackend& backend, const std::string& applicationPath,
    const std::vector<Argument>& arguments, const std::string& workingDirectory,
    platform::elevation::ChildProcess& child) noexcept
{
    try {
        const std::optional<platform::elevation::User> user = backend.consoleUser();
        if (!user) {
            logging::logError("Failed to get active console session ID.");
            return 1;
        }
        logging::logInformation(
            "RunUserProcess will use current user impersonation for elevated process: {}", applicationPath);

        // A relative program path is resolved against this process's current directory before its
        // folder is taken. For "/opt/app/tool" and an empty working directory, the program starts
        // in "/opt/app/".
        Poco::Path defaultDirectory(applicationPath);
        defaultDirectory.makeAbsolute();
        const std::string defaultWorkingDirectory = defaultDirectory.parent().toString();
        logging::logInformation("Default working dir: {}", defaultWorkingDirectory);
        // Refers to one of two strings that both outlive the start and the log lines, so nothing
        // is copied.
        const std::string& directory = workingDirectory.empty() ? defaultWorkingDirectory : workingDirectory;

        // Sensitive arguments reach the log shortened only.
        const std::string commandLineLog = argumentsToText(commandLineList(applicationPath, arguments));
        // This inner handler can still name the directory really used. The outer one, which also
        // covers a failed user lookup or a malformed path, knows only the directory passed in,
        // possibly empty.
        try {
            child = backend.startAsUser(*user, requestFor(applicationPath, arguments, directory));
        } catch (const platform::elevation::StartError& error) {
            logging::logError(userProcessFailed, applicationPath, commandLineLog, directory, error.errorCode());
            return 1;
        }
        logging::logInformation(
            "Created {} process (id: {}) as user. Process path: {}, command line {}, working directory: {}",
            "not elevated", child.pid(), applicationPath, commandLineLog, directory);
        return 0;
    } catch (const std::exception& error) {
        logging::logError(userProcessFailed, applicationPath,
            argumentsToText(commandLineList(applicationPath, arguments)), workingDirectory, error.what());
        return 1;
    }
}

// The document takes the program's place in the request, with the single argument as its whole
// list. Failures are logged at information level, and the caller learns of them only from the
// returned handle.
platform::elevation::ChildProcess launchDocument(platform::elevation::ElevationBackend& backend,
    const std::string& documentPath, const Argument& argument, const std::string& workingDirectory) noexcept
{
    try {
        platform::elevation::ChildProcess child
            = backend.openDocument(requestFor(documentPath, {argument}, workingDirectory));
        logging::logInformation("Successfully launched document='{}' with arguments='{}', workingDir='{}'.",
            documentPath, argument.logForm(), workingDirectory);
        // StartError must be caught before std::exception, which would also match it and lose the
        // numeric code.
        return child;
    } catch (const platform::elevation::StartError& error) {
        logging::logInformation(documentFailed, documentPath, argument.logForm(), workingDirectory, error.errorCode());
    } catch (const std::exception& error) {
        logging::logInformation(documentFailed, documentPath, argument.logForm(), workingDirectory, error.what());
    }
    // Reached only after a logged failure; the default handle has no child.
    return {};
}

} // namespace zel::process_launching
