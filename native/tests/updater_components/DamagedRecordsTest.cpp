// Records that a killed move leaves, then damaged or made hostile before the next launch: the
// move commit, each move record, the state files and self-update.ini. Each case ends in a failure
// code or a recovery, never in a success whose records lie, never with a change outside the
// installation and the download folder; the launches that follow end in one whole version.

#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveSettlement.h"

#include "tests/updater_components/ComponentManagerFixtures.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zel::updater_components {
namespace {

using namespace manager_testing;

// Where the move was killed.
enum class Phase {
    // B staged, the move not begun.
    Staged,
    // Every file moved, nothing committed.
    Moved,
    // The commit and its copy written, the records still A's.
    Committed,
    // The records rewritten, backups still beside the files.
    Recorded,
    // The move run to its end: B in place with its records, nothing left to settle.
    Settled,
};

// A version after B that lacks files B's move replaced (ZELlauncher, ZELupdater) and created
// (gui/new.js, lang/de.json).
const Files launcherC{{"gui/index.html", "page"}, {"start", "launcher C"}};
const Files updaterC{{"lib/core.so", "core"}, {"start-updater", "updater C"}};
// A version after B without the folder gui/, so that a backup left there is the last thing in it.
const Files launcherD{{"ZELlauncher", "launcher D"}};
const Files updaterD{{"lib/core.so", "core"}, {"start-updater", "updater D"}};

// A later version served, by the name the cases give it.
struct Served {
    std::string version;
    Files launcher;
    Files updater;
};
const std::map<std::string, Served> laterVersions{{"A", {"1.0.0.0", launcherA, updaterA}},
    {"C", {"3.0.0.0", launcherC, updaterC}}, {"D", {"4.0.0.0", launcherD, updaterD}}};

// Each folder that holds one of the files, by relative path.
std::set<std::string> foldersOf(const Files& files)
{
    std::set<std::string> folders;
    for (const auto& [path, contents] : files) {
        for (auto folder = fs::path(path).parent_path(); !folder.empty(); folder = folder.parent_path()) {
            folders.insert(folder.generic_string());
        }
    }
    return folders;
}

class DamagedRecordsTest : public ComponentManagerKillTest {
protected:
    DamagedRecordsTest()
    {
        writeFiles(outside(), theirs());
        findPhases();
    }

    static Files theirs()
    {
        return {{"victim.txt", "mine"}, {"victim.txt.old", "mine too"}, {"gui/index.html", "theirs"},
            {"gui/index.html.old", "theirs too"}, {"gui/new.js", "theirs as well"}};
    }

    [[nodiscard]] fs::path outside() const { return m_outside.path(); }

    // Kills the move at every step once, and keeps the state of the last step of each phase (the
    // first for Recorded, while backups are left).
    void findPhases()
    {
        m_phaseKills[Phase::Staged] = 0;
        const test_support::KillScenario scan{[&] { restoreStaged(); }, {"move all components", folderArguments()},
            [&](const test_support::KillRun& run) {
                if (!run.killedAt) {
                    return;
                }
                const bool committed = fs::exists(downloadFolder() / "move-commit.json")
                    && fs::exists(downloadFolder() / "move-commit.copy.json");
                QSettings records(QString::fromStdString((root() / "self-update.ini").string()), QSettings::IniFormat);
                const bool recordsB = updater_settings::readMountPoint(records, launcherId).version == "2.0.0.0";
                const bool allMoved = fileContent(launcherFolder() / "ZELlauncher") == "launcher B"
                    && fileContent(updaterFolder() / "ZELupdater") == "updater B";
                const std::size_t index = run.killedAt->index;
                if (allMoved && !committed && !fs::exists(downloadFolder() / "move-commit.json")
                    && fs::exists(downloadFolder() / (launcherId + ".move-record.json"))) {
                    m_phaseKills[Phase::Moved] = index;
                } else if (committed && !recordsB) {
                    m_phaseKills[Phase::Committed] = index;
                }
            }};
        (void)test_support::killAtEachSystemCall(scan, {true, 100000});
        // What a kill leaves once the records are rewritten, backups still beside the files, is
        // made here from the last committed state by the same steps.
        m_phaseKills[Phase::Recorded] = m_phaseKills[Phase::Committed];
        for (const auto& [phase, index] : m_phaseKills) {
            if (index == 0) {
                restoreStaged();
            } else {
                ASSERT_TRUE(test_support::killOnceAt(scan.prepare, scan.operation, index));
            }
            if (phase == Phase::Recorded) {
                const auto commit = readMoveCommit((downloadFolder() / "move-commit.json").string());
                ASSERT_TRUE(commit.hasValue());
                removeRedundantFiles(commit.value(), m_options.clientUpdatePath());
                ASSERT_TRUE(writeRecords(m_settings, commit.value()));
            }
            keepPhase(phase);
        }
        ASSERT_EQ(stagedMover()->moveAllComponents(m_visualisation, false), ReturnCode::Successful);
        keepPhase(Phase::Settled);
    }

    void keepPhase(Phase phase)
    {
        const fs::path folder = phaseFolder(phase);
        for (const auto& name : {"Launcher", "Updater", "download"}) {
            fs::create_directories(folder);
            fs::copy(root() / name, folder / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        std::ofstream(folder / "self-update.ini", std::ios::binary) << fileContent(root() / "self-update.ini");
    }

    [[nodiscard]] std::string phasesFound() const
    {
        std::string found;
        for (const auto& [phase, index] : m_phaseKills) {
            found += fmt::format("{}@{} ", static_cast<int>(phase), index);
        }
        return found;
    }

    [[nodiscard]] fs::path phaseFolder(Phase phase) const
    {
        return fs::path(m_snapshots.path()) / ("phase-" + std::to_string(static_cast<int>(phase)));
    }

    void restorePhase(Phase phase)
    {
        for (const auto& name : {"Launcher", "Updater", "download"}) {
            fs::remove_all(root() / name);
            fs::copy(phaseFolder(phase) / name, root() / name,
                fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        // Unfinished writes of the settings that the killed children left; their clean-up is not
        // what this test looks at.
        for (const auto& entry : fs::directory_iterator(root())) {
            if (entry.path().filename().string().starts_with("self-update.ini.")) {
                fs::remove(entry.path());
            }
        }
        restoreRecords(fileContent(phaseFolder(phase) / "self-update.ini"));
    }

    // What Ready starts; a state file that cannot be read ends Ready before it starts anything.
    ReturnCode launch()
    {
        try {
            return nextLaunch();
        } catch (const std::exception&) {
            return ReturnCode::InvalidParams;
        }
    }

    // The version alone in place with its records: no file, backup or folder of another version
    // beside it.
    void expectServed(const Served& served)
    {
        EXPECT_EQ(filesBelow(launcherFolder()), served.launcher);
        EXPECT_EQ(filesBelow(updaterFolder()), served.updater);
        EXPECT_EQ(foldersBelow(launcherFolder()), foldersOf(served.launcher));
        EXPECT_EQ(foldersBelow(updaterFolder()), foldersOf(served.updater));
        for (const auto& [id, files] : {std::pair{launcherId, served.launcher}, std::pair{updaterId, served.updater}}) {
            EXPECT_EQ(recordedVersion(id), served.version);
            EXPECT_EQ(recordedFiles(id), namesOf(files));
        }
        EXPECT_EQ(strays(), std::vector<std::string>{});
    }

    [[nodiscard]] fs::path commitPath() const { return downloadFolder() / "move-commit.json"; }
    [[nodiscard]] fs::path commitCopyPath() const { return downloadFolder() / "move-commit.copy.json"; }
    [[nodiscard]] fs::path moveRecordPath(const std::string& id) const
    {
        return downloadFolder() / (id + ".move-record.json");
    }

    test_support::TemporaryFolder m_outside;
    std::map<Phase, std::size_t> m_phaseKills;
};

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

Poco::JSON::Object::Ptr parsed(const fs::path& path)
{
    return Poco::JSON::Parser().parse(fileContent(path)).extract<Poco::JSON::Object::Ptr>();
}

std::string stringified(const Poco::JSON::Object::Ptr& object)
{
    std::ostringstream text;
    object->stringify(text);
    return text.str();
}

// The commit's component at the index (0 the launcher's, 1 the updater's, in id order) changed by
// the function.
std::function<void(const fs::path&)> withEntry(unsigned int index, std::function<void(Poco::JSON::Object&)> change)
{
    return [index, change](const fs::path& path) {
        const auto commit = parsed(path);
        change(*commit->getArray("components")->getObject(index));
        writeText(path, stringified(commit));
    };
}

std::function<void(const fs::path&)> withLauncherEntry(std::function<void(Poco::JSON::Object&)> change)
{
    return withEntry(0, std::move(change));
}

// Runs each of the damages in turn.
std::function<void(const fs::path&)> together(std::vector<std::function<void(const fs::path&)>> damages)
{
    return [damages](const fs::path& path) {
        for (const auto& damage : damages) {
            damage(path);
        }
    };
}

TEST_F(DamagedRecordsTest, endInAFailureCodeOrARecoveryAndTheNextLaunchesInOneWholeVersion)
{
    const fs::path victim = outside() / "victim.txt";
    const auto halve = [](const fs::path& path) {
        const std::string text = fileContent(path);
        writeText(path, text.substr(0, text.size() / 2));
    };
    const auto garble = [](const fs::path& path) { writeText(path, "\x01\xff{\"components\": [{"); };
    const auto empty = [](const fs::path& path) { writeText(path, ""); };
    const auto wrongTypes = [](const fs::path& path) {
        writeText(path, R"({"components": 5, "replaced": {}, "created": 3, "state": 7, "version": 2})");
    };
    const auto missingKey = withLauncherEntry([](Poco::JSON::Object& entry) { entry.remove("files"); });
    const auto outsideFile = withLauncherEntry([&](Poco::JSON::Object& entry) {
        entry.getArray("files")->add(victim.string());
        entry.getArray("oldFiles")->add(victim.string());
    });
    const auto dottedFile = withLauncherEntry([&](Poco::JSON::Object& entry) {
        entry.getArray("oldFiles")->add((launcherFolder() / ".." / fs::relative(victim, root())).string());
    });
    const auto dotsId = [&](const fs::path& path) {
        const auto commit = parsed(path);
        Poco::JSON::Object::Ptr extra = new Poco::JSON::Object(*commit->getArray("components")->getObject(0));
        extra->set("id", "..");
        extra->set("installPath", outside().string());
        commit->getArray("components")->add(extra);
        writeText(path, stringified(commit));
    };
    const auto unknownId = withLauncherEntry([](Poco::JSON::Object& entry) { entry.set("id", "desktop-other"); });
    const auto outsideInstallPath = withLauncherEntry([&](Poco::JSON::Object& entry) {
        entry.set("installPath", outside().string());
        Poco::JSON::Array::Ptr files = new Poco::JSON::Array;
        files->add(victim.string());
        entry.set("files", files);
        entry.set("oldFiles", files);
    });
    // The commit of an older move, back to A, whose old version had B's files: whole and inside the
    // install folders, but not the pending update's. Acted on, it would delete B's files in place.
    const auto olderMove = withLauncherEntry([&](Poco::JSON::Object& entry) {
        Poco::JSON::Array::Ptr files = new Poco::JSON::Array;
        for (const auto& [path, contents] : launcherA) {
            files->add((launcherFolder() / path).string());
        }
        Poco::JSON::Array::Ptr oldFiles = new Poco::JSON::Array;
        for (const auto& [path, contents] : m_launcherB) {
            oldFiles->add((launcherFolder() / path).string());
        }
        entry.set("version", "1.0.0.0");
        entry.set("files", files);
        entry.set("oldFiles", oldFiles);
    });
    // The updater's part of an older update's commit, whose old version had B's updater files.
    const auto olderUpdater = withEntry(1, [&](Poco::JSON::Object& entry) {
        Poco::JSON::Array::Ptr files = new Poco::JSON::Array;
        for (const auto& [path, contents] : updaterA) {
            files->add((updaterFolder() / path).string());
        }
        Poco::JSON::Array::Ptr oldFiles = new Poco::JSON::Array;
        for (const auto& [path, contents] : updaterB) {
            oldFiles->add((updaterFolder() / path).string());
        }
        entry.set("version", "1.0.0.0");
        entry.set("files", files);
        entry.set("oldFiles", oldFiles);
    });
    // An older update's commit of the updater alone: its part above, without the launcher's.
    const auto olderUpdaterOnly = [&](const fs::path& path) {
        olderUpdater(path);
        const auto commit = parsed(path);
        commit->getArray("components")->remove(0);
        writeText(path, stringified(commit));
    };
    const auto bothCopies = [&](std::function<void(const fs::path&)> damage) {
        return [=, this](const fs::path&) {
            damage(commitPath());
            damage(commitCopyPath());
        };
    };
    const auto recordEntry = [&](const std::string& key, const std::string& entry) {
        return [=](const fs::path& path) {
            writeText(path, fmt::format(R"({{"replaced": [], "created": [], "{}": ["{}"]}})", key, entry));
        };
    };
    const auto swapInLink = [&](const fs::path&) {
        fs::remove_all(launcherFolder() / "gui");
        fs::create_directory_symlink(outside() / "gui", launcherFolder() / "gui");
    };
    // The state files as a restored older download folder has them: naming the older commit's version.
    const auto stateNamingA = [&](const fs::path& path) {
        writeText(path, R"({"generation": 7, "state": "InProgress", "version": "1.0.0.0"})");
    };
    const auto noStateFiles = [&](const fs::path&) {
        for (const auto& file :
            {stateFiles().stateFile(), stateFiles().legacyStateFile(), stateFiles().inProgressFile()}) {
            fs::remove(file.text());
        }
    };
    const auto recordOlder = [&](const std::string& id) {
        return [=, this](const fs::path&) {
            updater_settings::writeMountPoint(m_settings, id, {"master", "1.0.0.0"});
            m_settings.sync();
        };
    };
    const auto hostileRecords = [&](const fs::path&) {
        updater_settings::writeComponentFiles(m_settings, launcherId,
            {(launcherFolder() / "ZELlauncher").string(), (launcherFolder() / "gui/index.html").string(),
                (launcherFolder() / "old-only.txt").string(), victim.string(),
                (launcherFolder() / ".." / fs::relative(victim, root())).string()});
        m_settings.sync();
    };

    // Right after the commit, before the settling began: the records still A's and the file only A
    // had still in place, whichever step of the settling the kept phase stands at.
    const auto unsettled = [&](const fs::path&) {
        restoreRecords(m_records);
        writeFiles(launcherFolder(), {{"old-only.txt", launcherA.at("old-only.txt")}});
    };
    // The backup that B's move leaves where its page differs from A's.
    const auto pageBackedUp = [&](const fs::path&) {
        writeFiles(launcherFolder(), {{"gui/index.html.old", "the page of A"}});
    };
    // The updater's move record lost, or with its version dropped or changed.
    const auto updaterRecordLost = [&](const fs::path&) { fs::remove(moveRecordPath(updaterId)); };
    const auto launcherRecordLost = [&](const fs::path&) { fs::remove(moveRecordPath(launcherId)); };
    // The refusal that a run killed right after it left in place of the commit.
    const auto refusedByAKilledRun = [&](const fs::path&) {
        refuseMoveCommit(downloadFolder().string(), committedFiles(downloadFolder().string()));
    };
    const auto updaterRecordVersion = [&](const std::optional<std::string>& version) {
        return [=, this](const fs::path&) {
            auto record = parsed(moveRecordPath(updaterId));
            record->remove("version");
            if (version.has_value()) {
                record->set("version", version.value());
            }
            writeText(moveRecordPath(updaterId), stringified(record));
        };
    };
    const auto otherChannel = together({withEntry(0, [](Poco::JSON::Object& entry) { entry.set("channel", "beta-9"); }),
        withEntry(1, [](Poco::JSON::Object& entry) { entry.set("channel", "beta-9"); })});
    // The commit of an older update to A, whose old version had A's files too, with A's digests;
    // and both move records rewritten to name it.
    const auto olderUpdateOf = [&](unsigned int index, const fs::path& folder, const Files& files) {
        return withEntry(index, [folder, files](Poco::JSON::Object& entry) {
            Poco::JSON::Array::Ptr paths = new Poco::JSON::Array;
            Poco::JSON::Array::Ptr digests = new Poco::JSON::Array;
            for (const auto& [path, contents] : files) {
                paths->add((folder / path).string());
                digests->add(hexDigest(contents, QCryptographicHash::Md5));
            }
            entry.set("version", "1.0.0.0");
            entry.set("files", paths);
            entry.set("oldFiles", paths);
            entry.set("digests", digests);
        });
    };
    const auto olderUpdate
        = together({olderUpdateOf(0, launcherFolder(), launcherA), olderUpdateOf(1, updaterFolder(), updaterA)});
    const auto moveRecordsNamingA = [&](const fs::path&) {
        writeText(moveRecordPath(launcherId), R"({"replaced": ["ZELlauncher"], "created": [], "version": "1.0.0.0"})");
        writeText(moveRecordPath(updaterId), R"({"replaced": ["ZELupdater"], "created": [], "version": "1.0.0.0"})");
    };

    struct Case {
        std::string description;
        Phase phase;
        // Which file the damage gets.
        std::function<fs::path()> file;
        std::function<void(const fs::path&)> damage;
        // What the first launch gives: a failure code, or Successful with this version in place.
        ReturnCode first;
        std::string firstVersion;
        // A link leads part of the installation elsewhere: only what lies there is looked at.
        bool linkSwapped = false;
        // The first run is a Rollback whatever the state files say, as a Ready that read them
        // before they went starts it.
        bool rollback = false;
        // Before the downloads that follow, one that cannot reach the update service.
        bool offlineDownload = false;
        // The launches that follow find another version served, each with its prefetch before its
        // download, and end in it: A again (B withdrawn, or the user back on A's channel), C or D.
        std::string servedAfter{};
    };
    const auto thenAServed = [](Case c) {
        c.description += ", then A served";
        c.servedAfter = "A";
        return c;
    };
    const auto thenCServed = [](Case c) {
        c.description += ", then C served";
        c.servedAfter = "C";
        return c;
    };
    const auto thenDServed = [](Case c) {
        c.description += ", then D served";
        c.servedAfter = "D";
        return c;
    };
    const auto commit = [&] { return commitPath(); };
    const auto launcherRecord = [&] { return moveRecordPath(launcherId); };
    const auto updaterRecord = [&] { return moveRecordPath(updaterId); };
    const auto stateFile = [&] { return fs::path(stateFiles().stateFile().text()); };
    const auto legacyFile = [&] { return fs::path(stateFiles().legacyStateFile().text()); };
    const auto records = [&] { return root() / "self-update.ini"; };
    const auto none = [&] { return root(); };
    const ReturnCode ok = ReturnCode::Successful;
    const ReturnCode cannotFinish = ReturnCode::FailedMovingFiles;
    const ReturnCode cannotUndo = ReturnCode::RollbackCleanUpFailed;
    // A download folder of an older move put back beside B settled: its commit, state files and
    // move record all name the older version, and only what is in place contradicts them.
    const auto restoredOlderFolder = [&](const fs::path&) {
        for (const auto& path : {commitPath(), commitCopyPath()}) {
            fs::copy_file(phaseFolder(Phase::Committed) / "download" / "move-commit.json", path,
                fs::copy_options::overwrite_existing);
            olderMove(path);
        }
        stateNamingA(stateFile());
        writeText(legacyFile(), "2.0.0.0\n");
        writeText(stateFiles().inProgressFile().text(), "0.0.0.0\n");
        writeText(moveRecordPath(launcherId), R"({"replaced": ["ZELlauncher"], "created": [], "version": "1.0.0.0"})");
    };
    const std::vector<Case> cases{
        // The commit itself: its copy finishes the move.
        {"commit emptied", Phase::Committed, commit, empty, ok, "B"},
        {"commit halved", Phase::Committed, commit, halve, ok, "B"},
        {"commit garbled", Phase::Recorded, commit, garble, ok, "B"},
        {"commit of wrong types", Phase::Committed, commit, wrongTypes, ok, "B"},
        {"commit missing a key", Phase::Committed, commit, missingKey, ok, "B"},
        {"commit naming a file outside", Phase::Committed, commit, outsideFile, ok, "B"},
        {"commit naming a path through ..", Phase::Committed, commit, dottedFile, ok, "B"},
        {"commit with a component ..", Phase::Committed, commit, dotsId, ok, "B"},
        {"commit with an unknown component", Phase::Committed, commit, unknownId, ok, "B"},
        {"commit with another install folder", Phase::Recorded, commit, outsideInstallPath, ok, "B"},
        // Both copies: the next download finishes the move forward.
        {"commit and copy garbled", Phase::Committed, commit, bothCopies(garble), cannotFinish, ""},
        {"commit and copy garbled after the records", Phase::Recorded, commit, bothCopies(garble), cannotFinish, ""},
        {"commit and copy with a component ..", Phase::Committed, commit, bothCopies(dotsId), cannotFinish, ""},
        {"commit and copy naming a file outside", Phase::Recorded, commit, bothCopies(outsideFile), cannotFinish, ""},
        // Another update's commit: the pending one's copy is used, and with none the commit is damaged.
        {"older commit as the record", Phase::Committed, commit, olderMove, ok, "B"},
        {"older commit as the record after the records", Phase::Recorded, commit, olderMove, ok, "B"},
        {"older commit as the copy", Phase::Committed, [&] { return commitCopyPath(); }, olderMove, ok, "B"},
        {"older commit as the copy after the records", Phase::Recorded, [&] { return commitCopyPath(); }, olderMove, ok,
            "B"},
        {"older commit as both", Phase::Committed, commit, bothCopies(olderMove), cannotFinish, ""},
        {"older commit as both after the records", Phase::Recorded, commit, bothCopies(olderMove), cannotFinish, ""},
        // Where the state files cannot tell the pending version, the move records and what is in
        // place do.
        {"older commit as the record, the state file halved", Phase::Committed, commit,
            together({olderMove, [&](const fs::path&) { halve(stateFile()); }}), ok, "B"},
        {"older commit as the record, every state file gone", Phase::Committed, commit,
            together({olderMove, noStateFiles}), ok, "B", false, true},
        {"older commit as the record, the state file naming its version", Phase::Committed, commit,
            together({olderMove, [&](const fs::path&) { stateNamingA(stateFile()); }}), ok, "B"},
        {"older commit as both, the state file halved", Phase::Committed, commit,
            together({bothCopies(olderMove), [&](const fs::path&) { halve(stateFile()); }}), cannotFinish, ""},
        {"older commit as both, every state file and move record gone", Phase::Committed, commit,
            together({bothCopies(olderMove), noStateFiles,
                [&](const fs::path&) {
                    fs::remove(moveRecordPath(launcherId));
                    fs::remove(moveRecordPath(updaterId));
                }}),
            cannotFinish, "", false, true},
        {"older commit as both after the records, the state file naming its version", Phase::Recorded, commit,
            together({bothCopies(olderMove), [&](const fs::path&) { stateNamingA(stateFile()); }}), cannotFinish, ""},
        // A refused commit goes before what it was judged against, also when the download that
        // would finish the move forward cannot reach the update service.
        {"older commit as both, then an offline download", Phase::Committed, commit, bothCopies(olderMove),
            cannotFinish, "", false, false, true},
        // Every component's part is held against the pending update.
        {"older updater part as the record", Phase::Committed, commit, olderUpdater, ok, "B"},
        {"older updater part as the record after the records", Phase::Recorded, commit, olderUpdater, ok, "B"},
        {"older updater part as both", Phase::Committed, commit, bothCopies(olderUpdater), cannotFinish, ""},
        {"older updater-only commit as both, the launcher's move record lost", Phase::Committed, commit,
            together({bothCopies(olderUpdaterOnly), [&](const fs::path&) { fs::remove(moveRecordPath(launcherId)); }}),
            cannotFinish, ""},
        // Before the records are rewritten, an older update's updater part whose version and files
        // they still name is refused all the same: they do not name the launcher's part, and the
        // settling writes both at once. Its move record, lost or telling no version, does not decide.
        {"older updater part as both before the records, its move record lost", Phase::Committed, commit,
            together({unsettled, bothCopies(olderUpdater), updaterRecordLost}), cannotFinish, ""},
        {"older updater part as both before the records, its move record without a version", Phase::Committed, commit,
            together({unsettled, bothCopies(olderUpdater), updaterRecordVersion({})}), cannotFinish, ""},
        {"older updater part as both before the records, its move record's version not one", Phase::Committed, commit,
            together({unsettled, bothCopies(olderUpdater), updaterRecordVersion("one")}), cannotFinish, ""},
        {"older updater part as both before the records, its move record naming its version", Phase::Committed, commit,
            together({unsettled, bothCopies(olderUpdater), updaterRecordVersion("1.0.0.0")}), cannotFinish, ""},
        {"older updater part as the record before the records, its move record without a version", Phase::Committed,
            commit, together({unsettled, olderUpdater, updaterRecordVersion({})}), ok, "B"},
        {"older updater part as the record before the records, its move record lost", Phase::Committed, commit,
            together({unsettled, olderUpdater, updaterRecordLost}), cannotFinish, ""},
        // The digests of what the commit names tell it from what is in place.
        {"an older update's commit as both before the records, both move records naming it", Phase::Committed, commit,
            together({unsettled, bothCopies(olderUpdate), moveRecordsNamingA}), cannotFinish, ""},
        // A commit refused, then the version it replaced served: whatever the records named, the next
        // launch ends in A.
        thenAServed({"commit and copy garbled before the records", Phase::Committed, commit,
            together({unsettled, bothCopies(garble)}), cannotFinish, ""}),
        thenAServed({"commit and copy garbled after the records", Phase::Recorded, commit, bothCopies(garble),
            cannotFinish, ""}),
        thenAServed({"commit and copy of another channel", Phase::Committed, commit,
            together({unsettled, bothCopies(otherChannel)}), cannotFinish, ""}),
        thenAServed({"older updater part as both before the records, its move record lost", Phase::Committed, commit,
            together({unsettled, bothCopies(olderUpdater), updaterRecordLost}), cannotFinish, ""}),
        // A version then served that lacks files the refused move backed up or created: neither
        // they nor their backups stay, also where the move's record that named them is lost.
        thenCServed({"commit and copy garbled after the records", Phase::Recorded, commit, bothCopies(garble),
            cannotFinish, ""}),
        thenCServed({"commit and copy garbled before the records", Phase::Committed, commit,
            together({unsettled, bothCopies(garble)}), cannotFinish, ""}),
        // The last thing left in a folder the version served lacks is a backup: the folder goes with it.
        thenDServed({"commit and copy garbled before the records, the page backed up", Phase::Committed, commit,
            together({unsettled, pageBackedUp, bothCopies(garble)}), cannotFinish, ""}),
        thenDServed({"commit and copy garbled after the records, the page backed up", Phase::Recorded, commit,
            together({pageBackedUp, bothCopies(garble)}), cannotFinish, ""}),
        thenAServed({"the launcher's move record lost before the records", Phase::Committed, commit,
            together({unsettled, launcherRecordLost}), cannotFinish, ""}),
        thenCServed({"the launcher's move record lost before the records", Phase::Committed, commit,
            together({unsettled, launcherRecordLost}), cannotFinish, ""}),
        thenAServed({"refused by a killed run, the launcher's move record lost before the records", Phase::Committed,
            commit, together({unsettled, launcherRecordLost, refusedByAKilledRun}), cannotFinish, ""}),
        // A move record: the undo fails, the next download finishes the move forward.
        {"launcher record emptied", Phase::Moved, launcherRecord, empty, cannotUndo, ""},
        {"launcher record halved", Phase::Moved, launcherRecord, halve, cannotUndo, ""},
        {"updater record garbled", Phase::Moved, updaterRecord, garble, cannotUndo, ""},
        {"launcher record of wrong types", Phase::Moved, launcherRecord, wrongTypes, cannotUndo, ""},
        {"launcher record with a .. entry", Phase::Moved, launcherRecord, recordEntry("replaced", "../victim.txt"),
            cannotUndo, ""},
        {"launcher record with an absolute entry", Phase::Moved, launcherRecord,
            recordEntry("created", victim.string()), cannotUndo, ""},
        {"both records garbled", Phase::Moved, launcherRecord,
            [&](const fs::path& path) {
                garble(path);
                garble(moveRecordPath(updaterId));
            },
            cannotUndo, ""},
        // The state files: the marker of the begun move decides.
        {"state file emptied", Phase::Moved, stateFile, empty, ok, "A"},
        {"state file garbled", Phase::Moved, stateFile, garble, ok, "A"},
        {"state file of wrong types", Phase::Moved, stateFile, wrongTypes, ok, "A"},
        {"state file garbled after the commit", Phase::Committed, stateFile, garble, ok, "B"},
        {"legacy state file garbled", Phase::Moved, legacyFile, garble, ok, "A"},
        {"state file garbled and no marker", Phase::Moved, stateFile,
            [&](const fs::path& path) {
                garble(path);
                fs::remove(stateFiles().inProgressFile().text());
            },
            ReturnCode::InvalidParams, ""},
        {"staged state file garbled", Phase::Staged, stateFile, garble, ReturnCode::InvalidParams, ""},
        // self-update.ini.
        {"records emptied after the commit", Phase::Committed, records, empty, ok, "B"},
        {"records of wrong types after the commit", Phase::Committed, records,
            [](const fs::path& path) {
                writeText(path, "[update-files-desktop-zel-launcher]\nfiles\\size=many\nfiles\\1\\path=5\n");
            },
            ok, "B"},
        {"records listing files outside", Phase::Staged, none, hostileRecords, ok, "B"},
        // The records name an older version than the one in place: the next download names it.
        {"launcher recorded older than in place", Phase::Settled, records, recordOlder(launcherId), ok, ""},
        {"updater recorded older than in place", Phase::Settled, records, recordOlder(updaterId), ok, ""},
        {"an older download folder restored beside the version in place", Phase::Settled, none, restoredOlderFolder,
            cannotFinish, ""},
        // A link to elsewhere in place of a folder.
        {"folder swapped for a link after the commit", Phase::Committed, none, swapInLink, ok, "", true},
        {"folder swapped for a link after the records", Phase::Recorded, none, swapInLink, ok, "", true},
        {"folder swapped for a link before the commit", Phase::Moved, none, swapInLink, ok, "", true},
    };
    ASSERT_EQ(m_phaseKills.size(), 4U) << "the move passed every phase: " << phasesFound();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        restorePhase(c.phase);
        fs::remove_all(outside());
        writeFiles(outside(), theirs());
        c.damage(c.file());
        const std::size_t logStart = m_log.texts().size();
        const auto logged = [&] {
            const auto texts = m_log.texts();
            return fmt::format(
                "{}", fmt::join(texts.begin() + static_cast<std::ptrdiff_t>(logStart), texts.end(), "\n"));
        };

        const ReturnCode first = c.rollback ? manager()->rollbackAllComponents(m_visualisation) : launch();
        if (c.linkSwapped) {
            EXPECT_EQ(filesBelow(outside()), theirs());
            continue;
        }
        EXPECT_EQ(first, c.first) << logged();
        const bool pastCommit = c.phase == Phase::Committed || c.phase == Phase::Recorded || c.phase == Phase::Settled;
        if (pastCommit) {
            // Past the commit, B is in place: nothing of it is ever deleted.
            for (const auto& [path, contents] : m_launcherB) {
                EXPECT_EQ(fileContent(launcherFolder() / path), contents) << path;
            }
        }
        if (first == ReturnCode::Successful && !c.firstVersion.empty()) {
            EXPECT_EQ(versionInPlace(), c.firstVersion);
        }
        if (c.offlineDownload) {
            m_server.reset();
            EXPECT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::FailedDownloadMetadata)
                << logged();
            // Nothing is left for a later run to take for the pending update's commit.
            EXPECT_FALSE(fs::exists(commitPath()) || fs::exists(commitCopyPath())) << logged();
            publish(launcherId, "2.0.0.0", m_launcherB);
            publish(updaterId, "2.0.0.0", updaterB);
        }
        const bool aServedAfter = c.servedAfter == "A";
        if (!c.servedAfter.empty()) {
            const Served& served = laterVersions.at(c.servedAfter);
            publish(launcherId, served.version, served.launcher);
            publish(updaterId, served.version, served.updater);
            EXPECT_EQ(manager()->prefetchUpdater(m_visualisation, false), ReturnCode::Successful) << logged();
        }
        // The launches that follow: the background download, and the Ready it leads to.
        const ReturnCode downloaded = manager()->downloadAllComponents(m_visualisation);
        if (!c.servedAfter.empty()) {
            EXPECT_EQ(downloaded, ReturnCode::UpdatePending) << logged();
        }
        if (aServedAfter) {
            // Ready starts only a prefetched updater that is the one served.
            EXPECT_TRUE(verifyStagedComponent((prefetchFolder() / updaterId).string(), "ZELupdater")) << logged();
        }
        if (downloaded == ReturnCode::UpdatePending) {
            EXPECT_EQ(nextLaunch(), ReturnCode::Successful) << logged();
        } else {
            EXPECT_EQ(downloaded, ReturnCode::Successful) << logged();
        }
        if (!c.servedAfter.empty()) {
            // The launcher's, not the installation's.
            fs::remove_all(prefetchFolder());
            if (aServedAfter) {
                EXPECT_EQ(versionInPlace(), "A") << logged();
            } else {
                expectServed(laterVersions.at(c.servedAfter));
            }
            EXPECT_EQ(filesBelow(outside()), theirs());
            publish(launcherId, "2.0.0.0", m_launcherB);
            publish(updaterId, "2.0.0.0", updaterB);
            continue;
        }
        EXPECT_EQ(versionInPlace(), "B") << logged();
        EXPECT_EQ(filesBelow(outside()), theirs());
        if (pastCommit) {
            // Not even for a while: no run removed a file of B to put it back later.
            for (const auto& [folder, files] :
                {std::pair{launcherFolder(), m_launcherB}, std::pair{updaterFolder(), updaterB}}) {
                for (const auto& [path, contents] : files) {
                    for (const auto& line : {"Deleting file '", "Deleting new: '", "Deleting updated: '"}) {
                        EXPECT_EQ(logged().find(line + (folder / path).string() + "'"), std::string::npos)
                            << line << path << "\n"
                            << logged();
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace zel::updater_components
