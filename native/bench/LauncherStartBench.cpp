// What the launcher program costs to start over Qt WebEngine itself: the time from starting the
// real launcher (the loopback copy without its debug information, as the end-to-end tests run it,
// installed in its data folder with the sample page, on the sample game installation) to the page signalling that it
// finished loading, beside a bare QWebEngineView child that loads the same page with a web channel carrying just what
// the page calls before it signals. The mark is the same moment in both: the page's call of
// application.frontendLoadFinished(), which the launcher logs as "The GUI was loaded
// successfully." (its console channel writes each line to standard error at once) and the bare
// child writes itself. Time runs in this process from the fork to reading that line on the
// child's standard error; the child is then killed, and wait4 gives its peak resident memory.
// The two kinds alternate in fresh children and the medians are compared. Goals: at most 1.15
// times the time and 1.1 times the memory of the bare view.
//
// The launcher's services are a loopback server of this process that knows no route: every request
// of the launcher's start-up is answered at once with 404, so nothing waits on a time-out.
//
// Needs a display: xvfb-run -a build/bench/launcher_start_bench

#include "bench/ShortForm.h"

#include "zel/environment/LauncherEnvironment.h"

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ProxyVariables.h"
#include "tests/support/common/TestRunFolders.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr double timeGoal = 1.15;
constexpr double memoryGoal = 1.1;
constexpr const char* launcherMark = "The GUI was loaded successfully.";
constexpr const char* bareMark = "The bare view's page signalled.";
// Far beyond any start; a child that takes longer has failed.
constexpr int giveUpMilliseconds = 60000;

// The page's callers in the bare child: it connects two signals of "authentication", then calls
// application.frontendLoadFinished() and applicationWindow.show().
class PageStandIn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void qrCodeReceived(const QString& url, const QString& path, const QString& expiresAt, int size);
    void signInStateChanged(const QString& state);

public slots:
    void frontendLoadFinished() { std::cerr << bareMark << std::endl; }
    void show() { }
};

// The bare child: a view, a channel with the page's three objects, the same page.
int runBareChild(int argc, char** argv, const QString& page)
{
    // Outlives the application, whose web profile writes into it until the end.
    QTemporaryDir storage;
    QApplication application(argc, argv);
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    profile->setCachePath(storage.filePath("cache"));
    profile->setPersistentStoragePath(storage.filePath("persistent"));

    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        return 1;
    }
    QWebEngineScript script;
    script.setSourceCode(QString::fromLatin1(library.readAll())
        + QStringLiteral(
            "\nnew QWebChannel(qt.webChannelTransport, channel => {"
            " for (const name of Object.keys(channel.objects)) window[name] = channel.objects[name]; });"));
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);

    QWebEngineView view;
    view.page()->scripts().insert(script);
    QWebChannel channel;
    PageStandIn applicationObject;
    PageStandIn windowObject;
    PageStandIn authenticationObject;
    channel.registerObject(QStringLiteral("application"), &applicationObject);
    channel.registerObject(QStringLiteral("applicationWindow"), &windowObject);
    channel.registerObject(QStringLiteral("authentication"), &authenticationObject);
    view.page()->setWebChannel(&channel);
    // The size the launcher's window scaler gives its main window at 96 DPI.
    view.resize(1000, 800);
    view.show();
    view.load(QUrl::fromLocalFile(page));
    // Killed by the parent once the mark is read.
    return application.exec();
}

struct Sample {
    double milliseconds = 0;
    long peakKilobytes = 0;
};

// Starts the child with `arguments`, its standard error on a pipe, until `mark` shows there.
bool measure(const std::vector<std::string>& arguments, const std::string& mark, Sample& sample)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // A group of its own, so that Chromium's helpers go with it.
        setpgid(0, 0);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    bool found = false;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    while (!found && poll(&readable, 1, giveUpMilliseconds) > 0) {
        char buffer[4096];
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
        found = output.find(mark) != std::string::npos;
    }
    const auto marked = std::chrono::steady_clock::now();
    kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    const bool waited = wait4(child, &status, 0, &usage) == child;
    kill(-child, SIGKILL);
    close(pipeEnds[0]);
    if (!found || !waited) {
        std::cerr << arguments.front() << ": no \"" << mark << "\"; its output:\n" << output << '\n';
        return false;
    }
    sample.milliseconds = std::chrono::duration<double, std::milli>(marked - started).count();
    // Linux gives kilobytes; Chromium's helper processes are not the child's waited descendants
    // and are not counted, the same for both kinds.
    sample.peakKilobytes = usage.ru_maxrss;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Everything the previous launcher left is removed, except the installed program, its page and
// its CA bundle, so that each start finds the same fresh installation.
void resetLauncherState(const zel::test_support::IsolatedFolderRoots& roots, const QString& dataFolder)
{
    for (const std::string& variable : zel::test_support::IsolatedFolderRoots::variables()) {
        if (variable == "XDG_DATA_HOME") {
            continue;
        }
        QDir root(QString::fromStdString(roots.root(variable)));
        root.removeRecursively();
        QDir().mkpath(root.path());
        if (variable == "XDG_RUNTIME_DIR") {
            QFile::setPermissions(
                root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    const QString programName
        = QString::fromStdString(zel::test_support::loopbackProgramName(zel::test_support::LoopbackProgram::Launcher));
    const QDir data(dataFolder);
    for (const QFileInfo& entry : data.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (name == programName || name == QStringLiteral("gui") || name == QStringLiteral("resources")) {
            continue;
        }
        if (entry.isDir()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const QString page = QStringLiteral(ZEL_SAMPLE_PAGE_FOLDER "/index.html");
    if (argc == 2 && std::string(argv[1]) == "--bare-child") {
        return runBareChild(argc, argv, page);
    }
    zel::test_support::unsetProxyVariables();
    if (geteuid() == 0) {
        // Chromium refuses its sandbox as root; a measuring run only, the same for both kinds.
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 0);

    // What the bare child leaves in the temporary folder goes with the run's own.
    const zel::test_support::TestRunFolders runFolders;
    const zel::test_support::IsolatedFolderRoots roots;
    // Installed as the updater installs it: in the launcher data folder, beside its page and CA.
    const QString dataFolder = zel::environment::launcherDataDirectory();
    const zel::test_support::LoopbackProgramFolder installed(
        zel::test_support::LoopbackProgram::Launcher, dataFolder.toStdString());
    if (!copyFolder(QStringLiteral(ZEL_SAMPLE_PAGE_FOLDER), QDir(dataFolder).filePath(QStringLiteral("gui")))) {
        std::cerr << "could not install the page in " << dataFolder.toStdString() << '\n';
        return 2;
    }
    const zel::test_support::TestHttpServer server;
    const auto route = zel::test_support::routeLoopbackProgramsTo(server);
    const QString program = QString::fromStdString(installed.programPath());
    const std::vector<std::string> launcher{
        program.toStdString(), "--launcher-game-directory=" ZEL_SAMPLE_INSTALLATION};
    const std::vector<std::string> bare{argv[0], "--bare-child"};

    const int rounds = zel::bench::fullOrShort(7, 1);
    std::vector<double> bareTimes, launcherTimes, bareMemory, launcherMemory;
    for (int round = 0; round < rounds; ++round) {
        Sample bareSample;
        Sample launcherSample;
        resetLauncherState(roots, dataFolder);
        // Which kind starts first alternates, so that a drift of the machine's load hits both.
        const bool bareFirst = round % 2 == 0;
        const bool ok = bareFirst
            ? measure(bare, bareMark, bareSample) && measure(launcher, launcherMark, launcherSample)
            : measure(launcher, launcherMark, launcherSample) && measure(bare, bareMark, bareSample);
        if (!ok) {
            return 2;
        }
        bareTimes.push_back(bareSample.milliseconds);
        launcherTimes.push_back(launcherSample.milliseconds);
        bareMemory.push_back(static_cast<double>(bareSample.peakKilobytes));
        launcherMemory.push_back(static_cast<double>(launcherSample.peakKilobytes));
        std::cout << "round " << round + 1 << ": bare " << bareSample.milliseconds << " ms, "
                  << bareSample.peakKilobytes << " kB; launcher " << launcherSample.milliseconds << " ms, "
                  << launcherSample.peakKilobytes << " kB" << std::endl;
    }
    const double timeRatio = median(launcherTimes) / median(bareTimes);
    const double memoryRatio = median(launcherMemory) / median(bareMemory);
    const bool timeMet = timeRatio <= timeGoal;
    const bool memoryMet = memoryRatio <= memoryGoal;
    std::cout << "median time from the start to the page's signal: bare " << median(bareTimes) << " ms, launcher "
              << median(launcherTimes) << " ms\n"
              << "ratio time launcher / bare: " << timeRatio << " (goal at most " << timeGoal << ") "
              << (timeMet ? "met" : "NOT MET") << '\n'
              << "median peak resident memory: bare " << median(bareMemory) << " kB, launcher "
              << median(launcherMemory) << " kB\n"
              << "ratio memory launcher / bare: " << memoryRatio << " (goal at most " << memoryGoal << ") "
              << (memoryMet ? "met" : "NOT MET") << '\n';
    return zel::bench::goalExitCode(timeMet && memoryMet);
}

#include "LauncherStartBench.moc"
