// The loopback copy of the launcher started headless on the sample installation, whose game records
// each start, as a user of its own on a machine short of processes or descriptors: at every
// process limit from 1 and every descriptor limit from 4 up to where it runs as usual. That passes
// through no thread at all, a few, the limits where only its late or timer threads fail and the one
// where only the threads of its exit do. Where these lie moves with the machine (the window
// system's rendering starts a thread per processor), so the runs go up until one runs as usual
// instead of naming fixed limits. Each run ends by itself within a minute with 0 or -1 (or, at a
// descriptor limit, by GLib's trap at its event loop's wake-up pipe), names the system's reason
// when it is -1, says no line more than a few times, and starts the game at most once. A few
// limits run side by side, each launcher as a user of its own in folders of its own, so that the
// sweep fits its time on a slow machine.

#include "tests/support/common/FileContent.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/common/TextOccurrences.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace zel::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BoundedRun;
using test_support::ChildWorld;
using test_support::LoopbackProgram;
using test_support::occurrences;

// Far above what a run takes; only a hang reaches it. "Within a minute" is checked on its own.
constexpr auto hangLimit = 120s;
constexpr auto withinAMinute = 60s;
// A line said more often than this is said again and again: by a timer, say.
constexpr std::size_t aFewTimes = 5;
// Past these the launcher never ran as usual: something refuses it whatever the machine gives.
constexpr std::uint64_t highestProcessLimit = 256;
constexpr std::uint64_t highestDescriptorLimit = 256;
const std::string launchedLine = "The game was launched under PID ";
// How many limits run at once.
constexpr unsigned sideBySide = 4;

// One run under a limit and what it left.
struct LimitedRun {
    std::uint64_t limit = 0;
    // What kept the run from being made or read (an exception's text), empty when nothing did.
    std::string failure;
    BoundedRun run;
    std::chrono::steady_clock::duration took{};
    std::string logged;
    std::size_t recordedStarts = 0;

    // The log and the standard error, which holds a copy of each line the log could take.
    [[nodiscard]] std::string lines() const { return logged + run.standardError; }
    // How often the part stands in the log, or in the standard error where the log has fewer.
    [[nodiscard]] std::size_t said(const std::string& part) const
    {
        return std::max(occurrences(logged, part), occurrences(run.standardError, part));
    }
};

// The line said most often (a record of the log: its time and thread left out) and how often.
std::pair<std::string, std::size_t> mostRepeatedLine(const std::string& lines)
{
    std::map<std::string, std::size_t> counts;
    std::istringstream stream(lines);
    for (std::string line; std::getline(stream, line);) {
        // Only the records: the lines of a stack trace below one repeat with every trace.
        const auto thread = line.find("[TID ");
        const auto text = line.find("]: ", thread == std::string::npos ? 0 : thread);
        if (thread != std::string::npos && text != std::string::npos) {
            ++counts[line.substr(text)];
        }
    }
    std::pair<std::string, std::size_t> most{"", 0};
    for (const auto& [line, count] : counts) {
        if (count > most.second) {
            most = {line, count};
        }
    }
    return most;
}

// What one run has to itself: a user whose process limit counts only that run, and folders.
class RunPlace {
public:
    explicit RunPlace(unsigned slot)
        : m_user(test_support::freshUserId(slot))
    {
        test_support::handFolderTo(m_launcher.folder(), m_user);
    }

    // A fresh start under the limit: no log, no record, no runtime folder, and nothing of the
    // user's earlier runs left to count against its process limit.
    [[nodiscard]] LimitedRun runUnder(int resource, std::uint64_t limit) const
    {
        LimitedRun limited;
        limited.limit = limit;
        if (!test_support::pollUntil([this] { return test_support::tasksOfUser(m_user) == 0; })) {
            limited.failure = "an earlier run's process is still there";
            return limited;
        }
        fs::remove_all(dataFolder());
        fs::create_directories(dataFolder() / "logs");
        fs::remove(record());
        fs::remove_all(fs::path(m_roots.root("XDG_RUNTIME_DIR")) / "zel");
        const ChildWorld childWorld = world();
        test_support::handFolderTo(m_roots, m_user);

        const auto started = std::chrono::steady_clock::now();
        limited.run = test_support::runProgramIn(m_launcher.programPath(),
            {"--launcher-game-directory", ZEL_SAMPLE_INSTALLATION, "--launcher-headless"}, m_launcher.folder(),
            childWorld, hangLimit, test_support::ChildLimits{{{resource, limit}}, m_user});
        limited.took = std::chrono::steady_clock::now() - started;
        for (const auto& entry : fs::directory_iterator(dataFolder() / "logs")) {
            limited.logged += test_support::fileContent(entry.path());
        }
        limited.recordedStarts
            = fs::exists(record()) ? occurrences(test_support::fileContent(record()), "\n") : std::size_t{0};
        return limited;
    }

private:
    [[nodiscard]] fs::path dataFolder() const
    {
        return fs::path(m_roots.root("XDG_DATA_HOME")) / "Programs" / "Varnholt Zel" / "ZELlauncher";
    }
    [[nodiscard]] std::string record() const { return m_roots.folder().filePath("game-starts"); }

    // The window system of this test's own runs: the one under a display when it has one, with a
    // copy of the display's key that the launcher's user may read; the folder roots are the place's.
    [[nodiscard]] ChildWorld world() const
    {
        ChildWorld world;
        world.variables = m_roots.childEnvironment();
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        world.variables.emplace_back("QT_QPA_PLATFORM", platform != nullptr ? platform : "offscreen");
        if (const char* key = std::getenv("XAUTHORITY"); key != nullptr && fs::exists(key)) {
            const std::string copy = m_roots.folder().filePath("display-key");
            fs::copy_file(key, copy, fs::copy_options::overwrite_existing);
            world.variables.emplace_back("XAUTHORITY", copy);
        }
        world.variables.emplace_back("ZEL_SAMPLE_GAME_RECORD", record());
        world.variables.emplace_back("ZEL_HEADLESS_QUIT_DELAY_SECONDS", "1");
        world.variables.emplace_back("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return world;
    }

    const test_support::IsolatedFolderRoots m_roots{test_support::IsolatedFolderRoots::ForChildrenOnly{}};
    const test_support::LoopbackProgramFolder m_launcher{LoopbackProgram::Launcher};
    const unsigned m_user;
};

class LauncherMachineLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "A process limit binds a user of its own only when root gives the run to one.";
        }
        for (unsigned slot = 0; slot < sideBySide; ++slot) {
            m_places.push_back(std::make_unique<RunPlace>(slot));
        }
    }

    // Runs at each limit from `lowest` up to the first where the launcher runs as usual (its game
    // started once, 0, no refusal of the system's said), and two more; a few at a time.
    [[nodiscard]] std::vector<LimitedRun> runUpToUsual(
        int resource, std::uint64_t lowest, std::uint64_t highest, const std::string& refusal) const
    {
        std::vector<LimitedRun> runs;
        std::optional<std::uint64_t> usual;
        for (std::uint64_t first = lowest; first <= highest && (!usual || first <= *usual + 2); first += sideBySide) {
            for (LimitedRun& limited : runSideBySide(resource, first, std::min(highest, first + sideBySide - 1))) {
                if (usual && limited.limit > *usual + 2) {
                    break;
                }
                if (!usual && limited.run.exit.code == 0 && limited.said(launchedLine) == 1
                    && limited.said(refusal) == 0) {
                    usual = limited.limit;
                }
                runs.push_back(std::move(limited));
            }
        }
        EXPECT_TRUE(usual.has_value()) << "the launcher never ran as usual up to a limit of " << highest;
        return runs;
    }

    // One run at each limit from first to last, all at once.
    [[nodiscard]] std::vector<LimitedRun> runSideBySide(int resource, std::uint64_t first, std::uint64_t last) const
    {
        std::vector<LimitedRun> runs(last - first + 1);
        std::vector<std::thread> threads;
        for (std::size_t place = 0; place < runs.size(); ++place) {
            threads.emplace_back([this, &runs, resource, first, place] {
                try {
                    runs[place] = m_places[place]->runUnder(resource, first + place);
                } catch (const std::exception& error) {
                    runs[place].limit = first + place;
                    runs[place].failure = error.what();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return runs;
    }

    // A descriptor limit may end a run by GLib's trap at its wake-up pipe (wakeupTrapAccepted);
    // every other run exits with 0, or with -1 and the system's refusal said.
    static void expectEndsProperly(
        const LimitedRun& limited, const std::string& refusal, bool wakeupTrapAccepted = false)
    {
        SCOPED_TRACE("limit " + std::to_string(limited.limit));
        ASSERT_EQ(limited.failure, "");
        const std::string lines = limited.lines();
        EXPECT_FALSE(limited.run.hung) << lines;
        EXPECT_LT(limited.took, withinAMinute) << lines;
        if (wakeupTrapAccepted && limited.run.endedByWakeupTrap()) {
            std::cout << "limit " << limited.limit << ": GLib's trap at its wake-up pipe ended the run\n";
        } else {
            expectExitSaysWhy(limited, refusal);
        }
        for (const std::string* text : {&limited.logged, &limited.run.standardError}) {
            const auto [line, count] = mostRepeatedLine(*text);
            EXPECT_LE(count, aFewTimes) << "said " << count << " times: " << line;
        }
        EXPECT_LE(limited.said(launchedLine), 1U) << lines;
        EXPECT_LE(limited.recordedStarts, 1U);
    }

    static void expectExitSaysWhy(const LimitedRun& limited, const std::string& refusal)
    {
        const std::string lines = limited.lines();
        ASSERT_TRUE(limited.run.exit.code.has_value()) << "ended by signal " << limited.run.exit.signal << ":\n"
                                                       << lines;
        const int code = *limited.run.exit.code;
        EXPECT_TRUE(code == 0 || code == -1) << code << ":\n" << lines;
        if (code == -1) {
            EXPECT_NE(lines.find(refusal), std::string::npos) << lines;
        }
    }

    test_support::TestHttpServer m_server;
    const test_support::ScopedEnvironmentVariable m_route = test_support::routeLoopbackProgramsTo(m_server);
    std::vector<std::unique_ptr<RunPlace>> m_places;
};

TEST_F(LauncherMachineLimitsTest, atEveryProcessLimitTheLauncherRunsAsUsualOrEndsSayingWhy)
{
    const std::string refusal = "Resource temporarily unavailable";
    const std::vector<LimitedRun> runs = runUpToUsual(RLIMIT_NPROC, 1, highestProcessLimit, refusal);

    bool refusedAtStart = false;
    bool refusedAfterTheLaunch = false;
    for (const LimitedRun& limited : runs) {
        expectEndsProperly(limited, refusal);
        const auto launched = limited.logged.find(launchedLine);
        refusedAtStart = refusedAtStart || limited.said("ZELlauncher cannot start. ") != 0;
        refusedAfterTheLaunch = refusedAfterTheLaunch
            || (launched != std::string::npos && limited.logged.find(refusal, launched) != std::string::npos);
    }
    // What the limits passed through: no thread at all at 1, a few, and threads refused only
    // once the game was started (timers', and those of the exit).
    EXPECT_NE(runs.front().said("ZELlauncher cannot start. The thread 'Start-up Check' could not be started."), 0U)
        << runs.front().lines();
    EXPECT_TRUE(refusedAtStart);
    EXPECT_TRUE(refusedAfterTheLaunch);
}

TEST_F(LauncherMachineLimitsTest, atEveryDescriptorLimitTheLauncherRunsAsUsualOrEndsSayingWhy)
{
    // Below 4 the dynamic loader finds no descriptor for the program's libraries: nothing runs.
    const std::string refusal = "Too many open files";
    const std::vector<LimitedRun> runs = runUpToUsual(RLIMIT_NOFILE, 4, highestDescriptorLimit, refusal);

    for (const LimitedRun& limited : runs) {
        expectEndsProperly(limited, refusal, true);
    }
    EXPECT_NE(runs.front().said("No descriptor is left for its event loop: Too many open files."), 0U)
        << runs.front().lines();
}

} // namespace
} // namespace zel::launcher
