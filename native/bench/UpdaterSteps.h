#pragma once

// Where one run of the updater spends its time, step by step, read from the times its log gives
// its lines (milliseconds, local time): each step ends at the first line, after the end of the step
// before, that holds the step's text. The update benchmark prints them beside its ratio, and fails,
// in its short form too, when a step's line is not found: a changed line must change its step here.

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zel::bench {

struct UpdaterStep {
    // What the step does, as printed.
    std::string_view name;
    // A text of the log line that ends it.
    std::string_view endLine;
};

// The steps of the Normal strategy applying an update, in their order; "exit" follows the last.
inline constexpr std::array<UpdaterStep, 11> updaterSteps{{
    // The process and its libraries, logging, Qt, TLS, the HTTP workers, the records.
    {"start-up", "Update is starting..."},
    // The lock, an earlier run's leftovers, the manifest's request, signature and parsing.
    {"manifest", "Scheduling update for component"},
    // The digests of the installed files and the base address's HEAD request.
    {"preparation", "Scheduling download for file"},
    // Every file fetched, unpacked and written, with its digests.
    {"downloads", "downloaded and verified"},
    {"verification", "Download files complete"},
    // The lock taken again, the state files and the in-progress marker.
    {"state files", "Moving files of the component"},
    // The move record, the backups and the moves.
    {"moves", "Moving files complete"},
    // The new launcher started once for its data migration.
    {"data migration", "The data migration was successful."},
    // The move commit, written twice.
    {"commit", "Cleaning up redundant files"},
    // The files only the old version had, the self-update records.
    {"records", "after successful update"},
    // The backups deleted, the download folder and the state files removed.
    {"backups", "Updater exited with return code"},
}};

inline constexpr std::string_view updaterExitStep = "exit";

// The time a log line starts with ("2026-12-17 09:34:07.280"), or none.
[[nodiscard]] inline std::optional<std::chrono::system_clock::time_point> logLineTime(const std::string& line)
{
    constexpr std::size_t secondsLength = 19;
    constexpr std::size_t millisecondsLength = 3;
    if (line.size() < secondsLength + 1 + millisecondsLength || line[secondsLength] != '.') {
        return std::nullopt;
    }
    std::tm parts{};
    std::istringstream text(line.substr(0, secondsLength));
    text >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
    if (text.fail()) {
        return std::nullopt;
    }
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    const int milliseconds = std::stoi(line.substr(secondsLength + 1, millisecondsLength));
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(milliseconds);
}

// Where one run's time went, or the first step whose line its log lacks.
struct UpdaterStepTimes {
    // Milliseconds of each step of updaterSteps, then of the exit (from the last line to the
    // process's end); empty when a step's line is missing.
    std::vector<double> milliseconds;
    // The step whose line was not found after the step before it, when one was not.
    std::optional<UpdaterStep> missing;
};

[[nodiscard]] inline UpdaterStepTimes updaterStepTimes(const std::filesystem::path& log,
    std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point ended)
{
    std::ifstream file(log);
    UpdaterStepTimes times;
    auto previous = started;
    std::string line;
    for (const UpdaterStep& step : updaterSteps) {
        std::optional<std::chrono::system_clock::time_point> end;
        while (!end && std::getline(file, line)) {
            if (line.find(step.endLine) != std::string::npos) {
                end = logLineTime(line);
            }
        }
        if (!end) {
            return {{}, step};
        }
        times.milliseconds.push_back(std::chrono::duration<double, std::milli>(*end - previous).count());
        previous = *end;
    }
    times.milliseconds.push_back(std::chrono::duration<double, std::milli>(ended - previous).count());
    return times;
}

} // namespace zel::bench
