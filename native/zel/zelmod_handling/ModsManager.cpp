/*
 * Runs the modding tool as a child process and turns what it does into signals. One process
 * object, configured in the constructor, serves every deployment; each run gets a new temporary
 * file for its error output. Standard output passes through the line buffer to the progress
 * parser. A run closes in the finished handler, or in the error handler when the process could not
 * start, and the abort flag tells both that a kill was requested. The log's path outlives a failed
 * run so that the log can be opened afterwards.
 */
#include "zel/zelmod_handling/ModsManager.h"

#include "platform/desktop_start/DesktopStarter.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/game_handling/ArgumentList.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/StreamsOnlyProcess.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>
#include <QtCore/QUrl>

#include <algorithm>

namespace zel::zelmod_handling {
namespace {

// Matches a whole line only: "[DEPLOY] Stage 3/8 - Copying" gives position 3, total 8 and phase
// "Copying".
const QRegularExpression progressPattern(
    QStringLiteral(R"(^\[DEPLOY\] Stage (?<position>[0-9]+)\/(?<total>[0-9]+) - (?<phase>.+)$)"));

// The numbers are the values of Qt's ProcessError enum; switching on the int leaves the default
// branch for a value outside it.
const char* processErrorName(QProcess::ProcessError error)
{
    switch (static_cast<int>(error)) {
    case 0:
        return "FailedToStart";
    case 1:
        return "Crashed";
    case 2:
        return "TimedOut";
    case 3:
        return "ReadError";
    case 4:
        return "WriteError";
    case 5:
        return "UnknownError";
    default:
        return "DefaultUnknownError";
    }
}

} // namespace

std::string modsGameFolder(const std::string& gameDirectory)
{
    return gameDirectory.empty() ? std::string(".") : gameDirectory;
}

ModsManager::ModsManager(
    QString gameDirectory, QObject* parent, platform::desktop_start::DesktopStarter* desktopStarter)
    : QObject(parent)
    , m_process(new process_launching::StreamsOnlyProcess(this))
    , m_desktopStarter(desktopStarter)
{
    const std::string root = modsGameFolder(gameDirectory.toStdString());
    const std::string toolFolder = root + "/tools/zelmod/bin";
    m_process->setProgram(QString::fromStdString(fmt::format("{}", toolFolder + "/zelMod.exe")));
    // With the root ".", the schema path becomes "./tools/zelmod/bin/../metadata.json", which is
    // metadata.json in the zelmod folder. Such relative paths depend on the working directory.
    m_process->setArguments({QStringLiteral("deploy"), QStringLiteral("-root="), QString::fromStdString(root),
        QStringLiteral("-rttiSchemaPath="), QString::fromStdString(toolFolder + "/../metadata.json"),
        QStringLiteral("-reportProgress")});
    connect(m_process, &QProcess::started, this, &ModsManager::deployStarted);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ModsManager::onReadyReadStandardOutput);
    // QOverload names the signature with the exit status, which the handler needs to tell a crash
    // from an exit code.
    connect(
        m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &ModsManager::onDeployFinished);
    connect(m_process, &QProcess::errorOccurred, this, &ModsManager::onErrorOccurred);
}

bool ModsManager::isDeploying() const
{
    return m_process->state() != QProcess::NotRunning;
}

void ModsManager::deploy()
{
    if (isDeploying()) {
        logging::logInformation("Ignoring ZELmod deploy request, as a deploy is already in progress.");
        return;
    }
    logging::logDebug(
        "Running the ZELmod deploy command.\nProgram: {}\nArguments:{}", m_process->program(), m_process->arguments());

    // Qt replaces the XXXXXX with characters that make the name unique, so a log kept from an
    // earlier failure is not overwritten.
    m_errorLogFile = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/ZELmod Errors - XXXXXX.log"), this);
    if (m_errorLogFile->open()) {
        m_errorLogPath = file_system::Path(m_errorLogFile->fileName().toStdString());
        m_process->setStandardErrorFile(m_errorLogFile->fileName(), QIODevice::Truncate);
    } else {
        logging::logWarning("Failed to open the temporary file for logging ZELmod errors.");
        // The process object is reused, so a redirection set for an earlier run would stay in
        // force unless cleared here.
        m_process->setStandardErrorFile(QString());
    }
    m_process->start(QIODevice::ReadWrite);
}

void ModsManager::abortDeploy()
{
    if (!isDeploying()) {
        logging::logInformation("Ignoring ZELmod deploy abort request, as it's not in progress.");
        return;
    }
    logging::logInformation("Aborting ZELmod deployment...");
    // Set before the kill, because the handlers that the kill triggers read it to report an abort
    // instead of a crash. The kill does not wait for the process to end; deployFailed(-2) follows
    // from the finished handler.
    m_aborted = true;
    m_process->kill();
}

void ModsManager::onReadyReadStandardOutput()
{
    // One read may complete several lines or none; an unfinished line stays in the buffer until a
    // later read.
    for (const QByteArray& line : m_outputLines.add(m_process->readAllStandardOutput())) {
        reportProgress(line);
    }
}

void ModsManager::reportProgress(const QByteArray& line)
{
    // Lines of any other form are ordinary tool output and are passed over silently.
    const QRegularExpressionMatch match = progressPattern.match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        return;
    }
    // The pattern admits digits of any length, so a number such as 99999999999 matches but does
    // not fit an int, and its conversion fails.
    bool converted = false;
    const int position = match.captured(QStringLiteral("position")).toInt(&converted, 10);
    if (!converted) {
        logging::logWarning("Failed to get the ZELmod deploy progress position converted.");
        return;
    }
    const int total = match.captured(QStringLiteral("total")).toInt(&converted, 10);
    if (!converted) {
        logging::logWarning("Failed to get the ZELmod deploy progress total converted.");
        return;
    }
    logging::logDebug("ZELmod deploy progress phase '{}' ({}/{}).", match.captured(QStringLiteral("phase")).trimmed(),
        position, total);
    if (total == 0) {
        // The tool's own mistake; a percentage of nothing is no progress to report.
        logging::logWarning("The ZELmod deploy progress total is 0, no progress is reported.");
        return;
    }
    // In 64 bits: the tool's numbers may be as large as an int holds. A position past the total is
    // the tool's mistake; the page shows at most a full bar.
    constexpr long long full = 100;
    // Integer division rounds down: stage 3 of 8 gives 300 / 8 = 37, while 9 of 8 gives 112 and is
    // cut to 100.
    const long long completed = static_cast<long long>(position) * full / total;
    emit deployProgress(static_cast<int>(std::min(completed, full)));
}

void ModsManager::onErrorOccurred(QProcess::ProcessError exitStatus)
{
    // Killing the process makes Qt report an error as well; the finished handler announces the
    // abort, so nothing is emitted here.
    if (m_aborted) {
        logging::logDebug("The ZELmod deploy was aborted, Qt process error '{}'.", processErrorName(exitStatus));
        return;
    }
    logging::logError("Error during ZELmod deploy command, Qt process error '{}'.", processErrorName(exitStatus));
    if (exitStatus != QProcess::FailedToStart) {
        // The finished signal follows and decides.
        return;
    }
    // Qt sends no finished signal for a process that never started, so this branch must close the
    // run itself. m_errorLogPath stays set for openErrorLog.
    m_aborted = false;
    releaseErrorLogFile(true);
    emit deployFailed(-1);
}

void ModsManager::onDeployFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // The tool may end its last line without a line feed.
    onReadyReadStandardOutput();
    // takeRest runs even after an abort, so the buffer is emptied either way; only the reporting
    // is skipped.
    if (const QByteArray rest = m_outputLines.takeRest(); !rest.isEmpty() && !m_aborted) {
        reportProgress(rest);
    }
    // Runs after the signal below has been delivered.
    const fundamentals::NamedDeferredAction cleanUp("ZELmod Deploy clean-up", [this] { cleanUpAfterDeploy(); });
    // Tested first, because a killed process also counts as not ended normally and would otherwise
    // be reported as -1. The exit code comes last, as it means something only after a normal exit.
    if (m_aborted) {
        logging::logInformation("ZELmod deployment was aborted.");
        releaseErrorLogFile(false);
        // The log is gone with the deployment; nothing is left to open.
        m_errorLogPath.reset();
        emit deployFailed(-2);
    } else if (exitStatus != QProcess::NormalExit) {
        logging::logError("ZELmod deploy command did not exit normally, Qt exit status {}, Qt process error {}.",
            static_cast<int>(exitStatus), static_cast<int>(m_process->error()));
        // The log is released before the signal, so a slot may open it at once; the path is kept
        // for that purpose.
        releaseErrorLogFile(true);
        emit deployFailed(-1);
    } else if (exitCode != 0) {
        logging::logError("The deploy command of ZELmod failed with an exit code {}.", exitCode);
        releaseErrorLogFile(true);
        emit deployFailed(exitCode);
    } else {
        logging::logInformation("The deploy command of ZELmod succeeded.");
        releaseErrorLogFile(false);
        m_errorLogPath.reset();
        emit deploySucceeded();
    }
}

void ModsManager::cleanUpAfterDeploy()
{
    m_aborted = false;
    (void)m_outputLines.takeRest();
    // Does nothing when a branch of onDeployFinished has already released the log, as the pointer
    // is then null.
    releaseErrorLogFile(true);
}

void ModsManager::releaseErrorLogFile(bool keepFile)
{
    if (m_errorLogFile == nullptr) {
        return;
    }
    if (keepFile) {
        // A QTemporaryFile deletes its file when it is destroyed, so this must be switched off
        // before the object goes.
        m_errorLogFile->setAutoRemove(false);
    } else {
        m_errorLogFile->remove();
    }
    // The object is destroyed later, from the event loop; clearing the pointer now makes a
    // repeated release harmless.
    m_errorLogFile->deleteLater();
    m_errorLogFile = nullptr;
}

void ModsManager::openErrorLog()
{
    // The path is unset before the first run that opens a log, and again after a success or an
    // abort.
    if (!m_errorLogPath.hasValue()) {
        logging::logWarning("Cannot open the ZELmod error log as it is not set.");
        return;
    }
    const std::string& path = m_errorLogPath.value().text();
    // The address of a local file; an absolute path here already begins with its separator.
    const std::string address = QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
    auto& starter = m_desktopStarter != nullptr ? *m_desktopStarter : platform::desktop_start::systemDesktopStarter();
    if (starter.startAddress(address).hasValue()) {
        logging::logInformation("Successfully requested opening of ZELmod error log, '{}'.", path);
    } else {
        logging::logError("Failure requesting the opening of ZELmod error log, '{}'.", path);
    }
}

} // namespace zel::zelmod_handling
