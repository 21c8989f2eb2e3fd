#pragma once

// The data migration of the launcher: after the files of an update were moved, the new launcher
// is started once to take over the data of the previous version, and the updater waits for it.

#include "zel/fundamentals/ReturnCode.h"

#include <chrono>
#include <functional>
#include <string>

class QProcess;

namespace zel::commandline {
class CmdlineOptions;
}

namespace zel::updater {

inline constexpr std::chrono::milliseconds migrationStartBound{1000};
inline constexpr std::chrono::milliseconds migrationFinishBound{5000};

// The launcher started with "--launcher-migrate-data-from=<previousClientVersion>" in the launcher
// data folder; answers Successful or LaunchingMigrationFailed. Runs on the calling thread.
[[nodiscard]] std::function<fundamentals::ReturnCode()> migrationLauncher(const commandline::CmdlineOptions& options);

namespace internals {

struct MigrationProcess {
    std::string program;
    std::string workingFolder;
    std::string argument;
};

// Starts the process and waits for it within the bounds. A start that failed fails at once; one
// still under way at the start bound goes on within the finish bound. A process still running at
// the finish bound is ended and counts as failed: its exit status says nothing yet. Never throws.
[[nodiscard]] fundamentals::ReturnCode runDataMigration(const MigrationProcess& process,
    std::chrono::milliseconds startBound, std::chrono::milliseconds finishBound) noexcept;
// The same with a process object of the caller's, which must give the child only its standard
// streams as StreamsOnlyProcess does.
[[nodiscard]] fundamentals::ReturnCode runDataMigration(QProcess& process, const MigrationProcess& migration,
    std::chrono::milliseconds startBound, std::chrono::milliseconds finishBound) noexcept;

} // namespace internals

} // namespace zel::updater
