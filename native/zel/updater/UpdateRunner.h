#pragma once

#include "zel/commandline/CmdlineOptions.h"
#include "zel/fundamentals/MetaTypes.h"
#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_shared/StrategyRunner.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <string>

class QSettings;

namespace zel::updater_shared {
class ComponentManagerInterface;
class IUpdaterConfiguration;
} // namespace zel::updater_shared

namespace zel::updater {

// What a run needs beside its options: the component manager on the run's configuration and
// self-update records, and the Ready strategy.
struct RunnerServices {
    std::function<std::unique_ptr<updater_shared::ComponentManagerInterface>(
        const updater_shared::IUpdaterConfiguration& configuration, QSettings& selfUpdateRecords)>
        makeComponentManager;
    updater_shared::ReadyStrategy readyStrategy;
};

// Runs the one update strategy of the process. Lives on the worker thread from before that
// thread starts; start runs there.
class UpdateRunner : public QObject {
    Q_OBJECT

public:
    UpdateRunner(QString applicationName, commandline::CmdlineOptions options,
        fundamentals::Optional<std::string> sessionArgument, RunnerServices services);

signals:
    // The code the process ends with.
    void finished(zel::fundamentals::ReturnCode returnValue);

public slots:
    // Never throws: a failure ends the run with InvalidData.
    void start();

private:
    QString m_applicationName;
    commandline::CmdlineOptions m_options;
    fundamentals::Optional<std::string> m_sessionArgument;
    RunnerServices m_services;
};

} // namespace zel::updater
