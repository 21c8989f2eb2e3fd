/*
 * Runs one update on a worker thread while the main thread turns its event loop. The constructor
 * opens the settings and registers two value providers with the problem report sender. The run
 * then parses the command line, moves a runner to the worker and blocks in exec until the runner's
 * finished signal supplies the exit status. The destructor withdraws the providers, ends the
 * worker, which also writes the settings, and only then releases them.
 */
#include "zel/updater/Application.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFile.h"
#include "zel/threads/ThreadStart.h"
#include "zel/threads/ThreadStartError.h"
#include "zel/updater/CommandLine.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QThread>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace zel::updater {
namespace {

const std::string instanceHeader{"X-Instance"};
const std::string visitHeader{"X-Visit"};

} // namespace

Application::Application(int& argc, char** argv, RunnerServices services)
    : QCoreApplication(argc, argv)
    , m_settings(settings::openSettingsFile(QDir::cleanPath(
          environment::launcherConfigDirectory() + QDir::separator() + settings::launcherSettingsFileName)))
    , m_workerThread(new QThread(this))
    , m_services(std::move(services))
{
    setOrganizationName(QString::fromStdString(service_library::vessaCompanyName));
    setOrganizationDomain(QStringLiteral("Varnholt ZEL"));
    setApplicationName(fundamentals::toQString(service_library::updaterProgramName));
    setApplicationVersion(QString::fromStdString(fmt::format("{:f}", service_library::applicationVersion())));

    if (auto* sender = problem_reports::ProblemReportSender::instance()) {
        sender->registerValueProvider(instanceHeader,
            [this] { return fundamentals::Optional<std::string>(settings::instanceId(*m_settings).toStdString()); });
        sender->registerValueProvider(
            visitHeader, [] { return fundamentals::Optional<std::string>(sessionIdentifier().toStdString()); });
    }
}

Application::~Application()
{
    // The instance provider reaches m_settings through this object, so it is withdrawn before the
    // settings are reset below; the sender is process-wide and may be asked for a report later.
    if (auto* sender = problem_reports::ProblemReportSender::instance()) {
        sender->unregisterValueProvider(instanceHeader);
        sender->unregisterValueProvider(visitHeader);
    }
    endWorker();
    m_settings.reset();
}

void Application::endWorker()
{
    m_workerThread->quit();
    // The QThread is a child of this object, and Qt ends the process when a running QThread is
    // destroyed, hence a wait without limit. For a thread that never started or has already ended
    // it returns at once.
    m_workerThread->wait();
    // Qt's own write would wait for a writer that keeps the lock without end.
    (void)settings::writeSettingsFile(*m_settings);
}

int Application::run()
{
    try {
        std::vector<std::string> argumentList;
        for (const QString& argument : arguments()) {
            argumentList.push_back(argument.toStdString());
        }
        commandline::CmdlineOptions options(argumentList);
        if (options.verify()) {
            logging::logInformation("Verification successful.");
            return 0;
        }

        const std::string sessionArgument = gnuOption(sessionIdentifierOption, sessionIdentifier().toStdString());
        auto runner = std::make_unique<UpdateRunner>(
            applicationName(), std::move(options), fundamentals::Optional<std::string>(sessionArgument), m_services);
        // Before the runner's start, which runs on the thread as it starts.
        threads::giveAlternateSignalStackOnStart(*m_workerThread);
        connect(m_workerThread, &QThread::started, runner.get(), &UpdateRunner::start);
        // This object lives on the main thread, so a signal emitted on the worker is queued for
        // the main loop. A runner that finishes before exec is entered is therefore not lost: its
        // exit call waits in the queue until the loop runs.
        connect(runner.get(), &UpdateRunner::finished, this, [](fundamentals::ReturnCode returnValue) {
            QCoreApplication::exit(updater_metadata::toExitStatus(returnValue));
        });
        // Moved before the thread starts: Qt emits started on the new thread, and only a runner
        // that already belongs to it has its start called there directly.
        runner->moveToThread(m_workerThread);
        // A worker that never runs would leave the loop below waiting for ever; the runner is
        // then deleted here, on a thread that nothing else runs on.
        threads::startQtThread(*m_workerThread, "Update Runner", QThread::InheritPriority);
        // From here the worker owns it until the loop ends.
        UpdateRunner* running = runner.release();
        const int result = exec();
        // The runner belongs to the worker thread, so its deletion is posted there; endWorker
        // quits that thread later, and a finishing QThread still carries out pending deletions.
        running->deleteLater();
        return result;
    } catch (const threads::ThreadStartError& error) {
        logging::logFatal("Failure during the update execution process. {}", error.message());
        return updater_metadata::toExitStatus(fundamentals::ReturnCode::InvalidData);
    } catch (const std::exception& exception) {
        logging::logFatal("Failure during the update execution process. {}", exception.what());
        return updater_metadata::toExitStatus(fundamentals::ReturnCode::InvalidData);
    }
}

} // namespace zel::updater
