#pragma once

#include "zel/settings/SettingsEnd.h"
#include "zel/updater/UpdateRunner.h"

#include <QtCore/QCoreApplication>

#include <memory>

class QThread;

namespace zel::updater {

// The updater's application object: the event loop on the main thread and the worker thread that
// runs the strategy. Main thread only.
class Application : public QCoreApplication {
public:
    // Throws file_system::FileError where the settings door refuses launcher.ini.
    Application(int& argc, char** argv, RunnerServices services);
    // Quits the worker thread and waits for it without a time limit.
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Answers the verification switch at once; otherwise runs the strategy on the worker thread
    // and returns the code the event loop ended with. Never throws.
    int run();

    // Quits the worker thread, waits for it without a time limit and writes the settings; the
    // destruction does the same. Main thread.
    void endWorker();

private:
    settings::EndingSettings m_settings;
    QThread* m_workerThread;
    RunnerServices m_services;
};

} // namespace zel::updater
