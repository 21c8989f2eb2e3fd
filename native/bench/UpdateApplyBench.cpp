// What applying an update costs in the real updater over the plain tools: the loopback copy of
// ZELupdater with the Normal strategy (fetch the signed manifest, download each file's one-entry
// archive, unpack, verify, back up and move into place, record, run the data migration), beside
// a shell script that fetches the same archives from the same loopback server with curl, unpacks
// them with unzip, checks them with sha256sum and moves them into place with mv. Both start as
// fresh children of this process and the wall-clock time to their exit is measured; the two kinds
// alternate and the medians are compared. Goal: the updater takes at most the script's time.
//
// The updater's HTTP client sends its requests through four workers (no download workers), so
// up to four files come at once; the script does the same: one curl that fetches the archives
// four at a time over kept connections. The script starts one unzip and one mv
// per folder and one sha256sum for all files, the way a person would write it.
//
// Beside the ratio it prints where the updater's time goes: its steps, read from its log's times
// (see bench/UpdaterSteps.h), each round and as medians.
//
// Run: build/bench/update_apply_bench (its server listens on a port the system picked).

#include "bench/ShortForm.h"
#include "bench/UpdaterSteps.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_settings/MountPoint.h"

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ProxyVariables.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"
#include "tests/support/loopback_programs/UpdateServer.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zel::test_support::ComponentFiles;
using zel::test_support::LoopbackProgram;

constexpr double timeGoal = 1.0;
constexpr int folderCount = 10;
// Mixed sizes, about 4.7 MB in all.
constexpr std::size_t fileSizes[] = {2 * 1024, 16 * 1024, 64 * 1024, 4 * 1024, 30 * 1024};
const std::string versionA = "1.0.0.0";
const std::string versionB = "2.0.0.0";

std::string folderOf(int index)
{
    return "content/part" + std::to_string(index % folderCount);
}

// Random bytes, so that no archive compresses and every file of A differs from its B.
ComponentFiles makeVersion(std::uint32_t seed)
{
    std::mt19937 generator(seed);
    ComponentFiles files;
    const int fileCount = zel::bench::fullOrShort(200, 20);
    for (int index = 0; index < fileCount; ++index) {
        std::string contents(fileSizes[index % std::size(fileSizes)], '\0');
        for (char& byte : contents) {
            byte = static_cast<char>(generator() & 0xFFU);
        }
        files[folderOf(index) + "/file" + std::to_string(index) + ".bin"] = std::move(contents);
    }
    return files;
}

std::string contentOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFiles(const fs::path& folder, const ComponentFiles& files)
{
    for (const auto& [path, contents] : files) {
        fs::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary | std::ios::trunc) << contents;
    }
}

bool holds(const fs::path& folder, const ComponentFiles& files)
{
    return std::all_of(
        files.begin(), files.end(), [&](const auto& file) { return contentOf(folder / file.first) == file.second; });
}

// The launcher data folder as an installation of A leaves it: the updater with its CA, the files
// of A recorded in self-update.ini, and a launcher that answers the data migration at once.
void installA(const fs::path& folder, const ComponentFiles& filesA)
{
    for (const char* work : {"logs", "config", "download", "prefetch", "content"}) {
        fs::remove_all(folder / work);
    }
    writeFiles(folder, filesA);
    std::ofstream(folder / "ZELlauncher", std::ios::trunc) << "#!/bin/sh\nexit 0\n";
    fs::permissions(folder / "ZELlauncher", fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(folder / "config");
    QSettings records(QString::fromStdString((folder / "config" / "self-update.ini").string()), QSettings::IniFormat);
    records.setIniCodec("UTF-8");
    zel::updater_settings::writeMountPoint(records, zel::updater_settings::launcherComponent, {"master", versionA});
    std::vector<std::string> paths;
    for (const auto& [path, contents] : filesA) {
        paths.push_back((folder / path).string());
    }
    zel::updater_settings::writeComponentFiles(records, zel::updater_settings::launcherComponent, paths);
    records.sync();
}

// The script's folder: the target with A in it, the list of archives for curl and the digests.
void prepareScript(const fs::path& work, const ComponentFiles& filesA, const ComponentFiles& filesB,
    const zel::test_support::TestHttpServer& server)
{
    fs::remove_all(work);
    writeFiles(work / "target", filesA);
    std::ofstream downloads(work / "downloads.curl");
    std::ofstream digests(work / "digests.sha256");
    for (const auto& [path, contents] : filesB) {
        const std::string archive
            = zel::test_support::UpdateServer::archivePath(zel::updater_settings::launcherComponent, versionB, path);
        downloads << "url = \"" << server.url(zel::test_support::Listener::Https, archive, "localhost") << "\"\n"
                  << "output = \"archives/" << path << ".zip\"\n";
        digests << zel::test_support::sha256Hex(contents) << "  " << path << '\n';
    }
    std::set<std::string> folders;
    for (int index = 0; index < folderCount; ++index) {
        folders.insert(folderOf(index));
    }
    std::ofstream script(work / "apply.sh");
    script << "set -euo pipefail\n"
           << "curl --silent --show-error --fail --create-dirs --cacert '" << zel::test_support::testAuthorityPath()
           << "' --parallel --parallel-max 4 --config downloads.curl\n"
           << "mkdir -p";
    for (const std::string& folder : folders) {
        script << " 'staging/" << folder << "' 'target/" << folder << "'";
    }
    script << '\n';
    for (const std::string& folder : folders) {
        script << "unzip -q -o 'archives/" << folder << "/*.zip' -d 'staging/" << folder << "'\n";
    }
    script << "(cd staging && sha256sum --check --quiet --strict ../digests.sha256)\n";
    for (const std::string& folder : folders) {
        script << "mv -f 'staging/" << folder << "'/* 'target/" << folder << "/'\n";
    }
}

struct Timed {
    zel::test_support::ProgramExit exit;
    double milliseconds = 0;
    // The wall clock's, which the log's times are read against.
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
};

Timed timedRun(const std::string& program, const std::vector<std::string>& arguments, const fs::path& folder)
{
    const auto startedOnClock = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    const auto exit = zel::test_support::runProgram(program, arguments, folder.string());
    const auto ended = std::chrono::steady_clock::now();
    const auto endedOnClock = std::chrono::system_clock::now();
    return {exit, std::chrono::duration<double, std::milli>(ended - started).count(), startedOnClock, endedOnClock};
}

// "start-up 12, manifest 8, …" in whole milliseconds.
std::string stepsText(const std::vector<double>& times)
{
    std::ostringstream text;
    for (std::size_t index = 0; index < times.size(); ++index) {
        const std::string_view name = index < zel::bench::updaterSteps.size() ? zel::bench::updaterSteps[index].name
                                                                              : zel::bench::updaterExitStep;
        text << (index == 0 ? "" : ", ") << name << ' ' << std::lround(times[index]);
    }
    return text.str();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    zel::test_support::unsetProxyVariables();
    const zel::test_support::IsolatedFolderRoots roots;
    const fs::path folder = zel::environment::launcherDataDirectory().toStdString();
    const zel::test_support::LoopbackProgramFolder updater(LoopbackProgram::Updater, folder.string());
    const fs::path work = roots.folder().filePath("baseline");

    const ComponentFiles filesA = makeVersion(1);
    const ComponentFiles filesB = makeVersion(2);
    zel::test_support::TestHttpServer server;
    const auto route = zel::test_support::routeLoopbackProgramsTo(server);
    zel::test_support::UpdateServer updates(server);
    updates.publish(zel::updater_settings::launcherComponent, versionB, filesB);
    const std::vector<std::string> updaterArguments{"/clientUpdatePath=" + folder.string(), "/noElevationRequired",
        "/previousClientVersion=" + versionA, "/updateClient", "/updateStrategy=Normal"};

    const int rounds = zel::bench::fullOrShort(5, 1);
    std::vector<double> updaterTimes, scriptTimes;
    // Per step, one time per round.
    std::vector<std::vector<double>> stepTimes(zel::bench::updaterSteps.size() + 1);
    for (int round = 0; round < rounds; ++round) {
        installA(folder, filesA);
        prepareScript(work, filesA, filesB, server);
        Timed updaterRun;
        Timed scriptRun;
        // Which kind runs first alternates, so that a drift of the machine's load hits both.
        if (round % 2 == 0) {
            updaterRun = timedRun(updater.programPath(), updaterArguments, folder);
            scriptRun = timedRun("/bin/bash", {"apply.sh"}, work);
        } else {
            scriptRun = timedRun("/bin/bash", {"apply.sh"}, work);
            updaterRun = timedRun(updater.programPath(), updaterArguments, folder);
        }
        if (updaterRun.exit.code != 0 || !holds(folder, filesB)) {
            std::cerr << "the updater did not apply the update: exit code " << updaterRun.exit.code.value_or(-1)
                      << ", signal " << updaterRun.exit.signal << "; its log is in " << (folder / "logs").string()
                      << '\n';
            return 2;
        }
        if (scriptRun.exit.code != 0 || !holds(work / "target", filesB)) {
            std::cerr << "the script did not apply the update: exit code " << scriptRun.exit.code.value_or(-1)
                      << ", signal " << scriptRun.exit.signal << "; once more with its output:\n";
            prepareScript(work, filesA, filesB, server);
            (void)std::system(("cd '" + work.string() + "' && bash -x apply.sh 2>&1 | tail -20").c_str());
            return 2;
        }
        updaterTimes.push_back(updaterRun.milliseconds);
        scriptTimes.push_back(scriptRun.milliseconds);
        std::cout << "round " << round + 1 << ": updater " << updaterRun.milliseconds
                  << " ms, curl + unzip + sha256sum + mv " << scriptRun.milliseconds << " ms" << std::endl;
        const fs::path log = folder / "logs" / "ZELupdater-Normal.log";
        const auto steps = zel::bench::updaterStepTimes(log, updaterRun.started, updaterRun.ended);
        if (steps.missing) {
            std::cerr << "the updater's step '" << steps.missing->name << "' has no line \"" << steps.missing->endLine
                      << "\" after the step before it in " << log.string() << " (bench/UpdaterSteps.h)\n";
            return 2;
        }
        for (std::size_t index = 0; index < steps.milliseconds.size(); ++index) {
            stepTimes[index].push_back(steps.milliseconds[index]);
        }
        std::cout << "  updater steps (ms): " << stepsText(steps.milliseconds) << std::endl;
    }
    const double ratio = median(updaterTimes) / median(scriptTimes);
    const bool met = ratio <= timeGoal;
    std::vector<double> medians;
    for (const auto& times : stepTimes) {
        medians.push_back(median(times));
    }
    std::cout << "median steps of the updater (ms): " << stepsText(medians) << '\n';
    std::cout << "median time to apply " << filesB.size() << " files: updater " << median(updaterTimes)
              << " ms, script " << median(scriptTimes) << " ms\n"
              << "ratio time updater / script: " << ratio << " (goal at most " << std::fixed << std::setprecision(1)
              << timeGoal << ") " << (met ? "met" : "NOT MET") << '\n';
    return zel::bench::goalExitCode(met);
}
