// What the launcher's browser window costs over Qt WebEngine itself: the time from creating the
// window to the load result of a small local page, and the process's peak resident memory,
// beside a bare QWebEngineView with one web-channel object loading the same page. Each start
// runs in a fresh child process (peak memory is per process, and a first start of Chromium is
// what the player waits for); the two kinds alternate and the medians are compared. Goals: at
// most 1.15 times the time and 1.1 times the memory of the bare view.
//
// Needs a display: run it under xvfb-run (xvfb-run -a build/bench/browser_window_bench).

#include "bench/ShortForm.h"

#include "zel/browser/ContentPolicy.h"
#include "zel/browser/RequestInterceptor.h"
#include "zel/frontend_contexts/ContextRegistration.h"
#include "zel/launcher_ui/BrowserWindow.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double timeGoal = 1.15;
constexpr double memoryGoal = 1.1;

constexpr const char* page = R"html(<!DOCTYPE html>
<html><head><title>launcher</title><style>body{margin:0;background:#202020;color:#eee;font:14px sans-serif}</style>
</head><body><h1>Launcher</h1><p>A small page of the launcher's own.</p>
<script>window.loadedAt = Date.now();</script></body></html>)html";

struct Sample {
    double milliseconds = 0;
    long peakKilobytes = 0;
};

// One start in this process: prints the milliseconds to the load result, returns the exit code.
int runChild(const std::string& kind, int argc, char** argv)
{
    if (geteuid() == 0) {
        // Chromium refuses its sandbox as root; a measuring run only.
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    // Outlives the application, whose web profile writes into it until the end.
    QTemporaryDir folder;
    QApplication application(argc, argv);
    const QString guiFolder = folder.filePath("gui");
    QDir().mkpath(guiFolder);
    std::ofstream(QDir(guiFolder).filePath("index.html").toStdString()) << page;
    const QUrl address = QUrl::fromLocalFile(QDir(guiFolder).filePath("index.html"));
    const QString storage = folder.filePath("web-engine-storage");

    QObject context;
    context.setObjectName("context");
    bool ok = false;
    QElapsedTimer clock;
    const auto finished = [&](bool success) {
        ok = success;
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    };

    clock.start();
    if (kind == "window") {
        zel::browser::RequestInterceptor interceptor(zel::browser::ContentPolicy(guiFolder, {}));
        QMainWindow mainWindow;
        const std::set<zel::frontend_contexts::ContextRegistration> registrations{{"context", &context, {}}};
        auto* window = new zel::launcher_ui::BrowserWindow(&mainWindow, QSize(1000, 800), address, interceptor,
            registrations, "ZELlauncher/1.0.0.0 (bench)", storage, &mainWindow);
        QObject::connect(window, &zel::launcher_ui::BrowserWindow::loadFinished, finished);
        // The size the window scaler gives the main window at 96 DPI.
        mainWindow.resize(1000, 800);
        mainWindow.show();
        application.exec();
    } else {
        QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
        profile->setCachePath(storage + "/cache");
        profile->setPersistentStoragePath(storage + "/persistent");
        QWebEngineView view;
        QWebChannel channel;
        channel.registerObject("context", &context);
        view.page()->setWebChannel(&channel);
        QObject::connect(&view, &QWebEngineView::loadFinished, finished);
        view.resize(1000, 800);
        view.show();
        view.load(address);
        application.exec();
    }
    std::cout << static_cast<double>(clock.nsecsElapsed()) / 1e6 << std::endl;
    return ok ? 0 : 1;
}

bool runOnce(const char* self, const char* kind, Sample& sample)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execl(self, self, "--child", kind, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << kind << ": the child failed\n";
        return false;
    }
    sample.milliseconds = std::strtod(output.c_str(), nullptr);
    // Linux gives kilobytes; the renderer and other Chromium processes are its own children and
    // are not counted, which is the same for both kinds.
    sample.peakKilobytes = usage.ru_maxrss;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--child") {
        return runChild(argv[2], argc, argv);
    }
    // What the children leave in the temporary folder (their web profiles' writes after the end,
    // the runtime folder Qt makes where none is set) goes with this folder.
    const QTemporaryDir runFolder;
    setenv("TMPDIR", runFolder.path().toStdString().c_str(), 1);
    const int rounds = zel::bench::fullOrShort(7, 1);
    std::vector<double> bareTimes, windowTimes, bareMemory, windowMemory;
    for (int round = 0; round < rounds; ++round) {
        Sample bare;
        Sample window;
        // Which kind starts first alternates, so that a drift of the machine's load hits both.
        const bool bareFirst = round % 2 == 0;
        if (!runOnce(argv[0], bareFirst ? "bare" : "window", bareFirst ? bare : window)
            || !runOnce(argv[0], bareFirst ? "window" : "bare", bareFirst ? window : bare)) {
            return 2;
        }
        bareTimes.push_back(bare.milliseconds);
        windowTimes.push_back(window.milliseconds);
        bareMemory.push_back(static_cast<double>(bare.peakKilobytes));
        windowMemory.push_back(static_cast<double>(window.peakKilobytes));
        std::cout << "round " << round + 1 << ": bare " << bare.milliseconds << " ms, " << bare.peakKilobytes
                  << " kB; window " << window.milliseconds << " ms, " << window.peakKilobytes << " kB\n";
    }
    const double timeRatio = median(windowTimes) / median(bareTimes);
    const double memoryRatio = median(windowMemory) / median(bareMemory);
    const bool timeMet = timeRatio <= timeGoal;
    const bool memoryMet = memoryRatio <= memoryGoal;
    std::cout << "median time to the load result: bare " << median(bareTimes) << " ms, window " << median(windowTimes)
              << " ms\n"
              << "ratio time window / bare: " << timeRatio << " (goal at most " << timeGoal << ") "
              << (timeMet ? "met" : "NOT MET") << '\n'
              << "median peak resident memory: bare " << median(bareMemory) << " kB, window " << median(windowMemory)
              << " kB\n"
              << "ratio memory window / bare: " << memoryRatio << " (goal at most " << memoryGoal << ") "
              << (memoryMet ? "met" : "NOT MET") << '\n';
    return zel::bench::goalExitCode(timeMet && memoryMet);
}
