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

// The file of the kept state that a damage gets.
enum class File {
    Commit,
    CommitCopy,
    LauncherMoveRecord,
    UpdaterMoveRecord,
    StateFile,
    LegacyStateFile,
    // self-update.ini.
    Records,
    // None in particular: the damage finds its own.
    Installation,
};

class DamagedRecordsTest;
// What a damage does to the file it gets.
using Change = std::function<void(DamagedRecordsTest&, const fs::path&)>;

struct Damage {
    File file;
    Change change;
};

class DamagedRecordsTest : public ComponentManagerKillTest {
public:
    struct Case {
        std::string description;
        Phase phase;
        Damage damage;
        // What the first launch gives: a failure code, or Successful with this version in place.
        ReturnCode first;
        std::string firstVersion;
        // The steps that the modifiers below add.
        bool linkSwapped = false;
        bool rollback = false;
        bool offlineDownload = false;
        std::string servedAfter{};
    };

    // What the damages reach.
    using ComponentManagerTest::downloadFolder;
    using ComponentManagerTest::launcherFolder;
    using ComponentManagerTest::root;
    using ComponentManagerTest::stateFiles;
    using ComponentManagerTest::updaterFolder;

    [[nodiscard]] fs::path outside() const { return m_outside.path(); }
    [[nodiscard]] fs::path victim() const { return outside() / "victim.txt"; }
    [[nodiscard]] const Files& pendingLauncher() const { return m_launcherB; }
    [[nodiscard]] fs::path commitPath() const { return downloadFolder() / "move-commit.json"; }
    [[nodiscard]] fs::path commitCopyPath() const { return downloadFolder() / "move-commit.copy.json"; }
    [[nodiscard]] fs::path moveRecordPath(const std::string& id) const
    {
        return downloadFolder() / (id + ".move-record.json");
    }
    [[nodiscard]] fs::path phaseFolder(Phase phase) const
    {
        return fs::path(m_snapshots.path()) / ("phase-" + std::to_string(static_cast<int>(phase)));
    }

    [[nodiscard]] fs::path pathOf(File file) const
    {
        switch (file) {
        case File::Commit:
            return commitPath();
        case File::CommitCopy:
            return commitCopyPath();
        case File::LauncherMoveRecord:
            return moveRecordPath(launcherId);
        case File::UpdaterMoveRecord:
            return moveRecordPath(updaterId);
        case File::StateFile:
            return stateFiles().stateFile().text();
        case File::LegacyStateFile:
            return stateFiles().legacyStateFile().text();
        case File::Records:
            return root() / "self-update.ini";
        case File::Installation:
            break;
        }
        return root();
    }

    // Right after the commit, before the settling began: the records still A's and the file only A
    // had still in place, whichever step of the settling the kept phase stands at.
    void unsettle()
    {
        restoreRecords(m_records);
        writeFiles(launcherFolder(), {{"old-only.txt", launcherA.at("old-only.txt")}});
    }

    void changeRecords(const std::function<void(QSettings&)>& change)
    {
        change(m_settings);
        m_settings.sync();
    }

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

    // The case's damage done to its kept phase, then its launches: the first ends in its failure code
    // or its recovery, and the ones that follow in one whole version.
    void expectRecovery(const Case& c)
    {
        restorePhase(c.phase);
        fs::remove_all(outside());
        writeFiles(outside(), theirs());
        c.damage.change(*this, pathOf(c.damage.file));
        m_logStart = m_log.texts().size();

        const ReturnCode first = c.rollback ? manager()->rollbackAllComponents(m_visualisation) : launch();
        if (c.linkSwapped) {
            EXPECT_EQ(filesBelow(outside()), theirs());
            return;
        }
        EXPECT_EQ(first, c.first) << logged();
        if (pastCommit(c.phase)) {
            // Past the commit, B is in place: nothing of it is ever deleted.
            for (const auto& [path, contents] : m_launcherB) {
                EXPECT_EQ(fileContent(launcherFolder() / path), contents) << path;
            }
        }
        if (first == ReturnCode::Successful && !c.firstVersion.empty()) {
            EXPECT_EQ(versionInPlace(), c.firstVersion);
        }
        if (c.offlineDownload) {
            expectAnOfflineDownloadLeavesNoCommit();
        }
        if (!c.servedAfter.empty()) {
            expectServedAfter(c.servedAfter);
            return;
        }
        // The launches that follow: the background download, and the Ready it leads to.
        readyAfter(manager()->downloadAllComponents(m_visualisation));
        EXPECT_EQ(versionInPlace(), "B") << logged();
        EXPECT_EQ(filesBelow(outside()), theirs());
        if (pastCommit(c.phase)) {
            expectNoFileOfBDeleted();
        }
    }

    static bool pastCommit(Phase phase)
    {
        return phase == Phase::Committed || phase == Phase::Recorded || phase == Phase::Settled;
    }

    // What was logged since the case's damage.
    [[nodiscard]] std::string logged() const
    {
        const auto texts = m_log.texts();
        return fmt::format("{}", fmt::join(texts.begin() + static_cast<std::ptrdiff_t>(m_logStart), texts.end(), "\n"));
    }

    void expectAnOfflineDownloadLeavesNoCommit()
    {
        m_server.reset();
        EXPECT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::FailedDownloadMetadata) << logged();
        // Nothing is left for a later run to take for the pending update's commit.
        EXPECT_FALSE(fs::exists(commitPath()) || fs::exists(commitCopyPath())) << logged();
        publishB();
    }

    void publishB()
    {
        publish(launcherId, "2.0.0.0", m_launcherB);
        publish(updaterId, "2.0.0.0", updaterB);
    }

    // The background download's outcome, and the Ready it leads to.
    void readyAfter(ReturnCode downloaded)
    {
        if (downloaded == ReturnCode::UpdatePending) {
            EXPECT_EQ(nextLaunch(), ReturnCode::Successful) << logged();
        } else {
            EXPECT_EQ(downloaded, ReturnCode::Successful) << logged();
        }
    }

    // The later version served, by its name in laterVersions, is the one the launches that follow
    // leave in place.
    void expectServedAfter(const std::string& name)
    {
        const Served& served = laterVersions.at(name);
        publish(launcherId, served.version, served.launcher);
        publish(updaterId, served.version, served.updater);
        EXPECT_EQ(manager()->prefetchUpdater(m_visualisation, false), ReturnCode::Successful) << logged();
        const ReturnCode downloaded = manager()->downloadAllComponents(m_visualisation);
        EXPECT_EQ(downloaded, ReturnCode::UpdatePending) << logged();
        const bool backToA = name == "A";
        if (backToA) {
            // Ready starts only a prefetched updater that is the one served.
            EXPECT_TRUE(verifyStagedComponent((prefetchFolder() / updaterId).string(), "ZELupdater")) << logged();
        }
        readyAfter(downloaded);
        // The launcher's, not the installation's.
        fs::remove_all(prefetchFolder());
        if (backToA) {
            EXPECT_EQ(versionInPlace(), "A") << logged();
        } else {
            expectServed(served);
        }
        EXPECT_EQ(filesBelow(outside()), theirs());
        publishB();
    }

    // Not even for a while: no run removed a file of B to put it back later.
    void expectNoFileOfBDeleted()
    {
        const std::string lines = logged();
        for (const auto& [folder, files] :
            {std::pair{launcherFolder(), m_launcherB}, std::pair{updaterFolder(), updaterB}}) {
            for (const auto& [path, contents] : files) {
                for (const auto& line : {"Deleting file '", "Deleting new: '", "Deleting updated: '"}) {
                    EXPECT_EQ(lines.find(line + (folder / path).string() + "'"), std::string::npos)
                        << line << path << "\n"
                        << lines;
                }
            }
        }
    }

    test_support::TemporaryFolder m_outside;
    std::map<Phase, std::size_t> m_phaseKills;
    std::size_t m_logStart = 0;
};

// A link leads part of the installation elsewhere: only what lies there is looked at.
DamagedRecordsTest::Case throughALink(DamagedRecordsTest::Case c)
{
    c.linkSwapped = true;
    return c;
}

// The first run is a Rollback whatever the state files say, as a Ready that read them before they
// went starts it.
DamagedRecordsTest::Case firstARollback(DamagedRecordsTest::Case c)
{
    c.rollback = true;
    return c;
}

// Before the downloads that follow, one that cannot reach the update service.
DamagedRecordsTest::Case thenAnOfflineDownload(DamagedRecordsTest::Case c)
{
    c.offlineDownload = true;
    return c;
}

// The launches that follow find another version served, each with its prefetch before its
// download, and end in it: A again (B withdrawn, or the user back on A's channel), C or D.
DamagedRecordsTest::Case thenServed(DamagedRecordsTest::Case c, const std::string& version)
{
    c.description += ", then " + version + " served";
    c.servedAfter = version;
    return c;
}
DamagedRecordsTest::Case thenAServed(DamagedRecordsTest::Case c)
{
    return thenServed(std::move(c), "A");
}
DamagedRecordsTest::Case thenCServed(DamagedRecordsTest::Case c)
{
    return thenServed(std::move(c), "C");
}
DamagedRecordsTest::Case thenDServed(DamagedRecordsTest::Case c)
{
    return thenServed(std::move(c), "D");
}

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

// The damages.

void halve(DamagedRecordsTest&, const fs::path& path)
{
    const std::string text = fileContent(path);
    writeText(path, text.substr(0, text.size() / 2));
}

void garble(DamagedRecordsTest&, const fs::path& path)
{
    writeText(path, "\x01\xff{\"components\": [{");
}

void emptyFile(DamagedRecordsTest&, const fs::path& path)
{
    writeText(path, "");
}

void wrongTypes(DamagedRecordsTest&, const fs::path& path)
{
    writeText(path, R"({"components": 5, "replaced": {}, "created": 3, "state": 7, "version": 2})");
}

// The change done to another file of the kept state.
Change onFile(File file, Change change)
{
    return [file, change](DamagedRecordsTest& test, const fs::path&) { change(test, test.pathOf(file)); };
}

// Each of the changes in turn.
Change together(std::vector<Change> changes)
{
    return [changes](DamagedRecordsTest& test, const fs::path& path) {
        for (const auto& change : changes) {
            change(test, path);
        }
    };
}

// The commit and its copy both given the change.
Change bothCopies(const Change& change)
{
    return together({onFile(File::Commit, change), onFile(File::CommitCopy, change)});
}

using EntryChange = std::function<void(DamagedRecordsTest&, Poco::JSON::Object&)>;

// The commit's component at the index (0 the launcher's, 1 the updater's, in id order) changed.
Change withEntry(unsigned int index, EntryChange change)
{
    return [index, change](DamagedRecordsTest& test, const fs::path& path) {
        const auto commit = parsed(path);
        change(test, *commit->getArray("components")->getObject(index));
        writeText(path, stringified(commit));
    };
}

Change withLauncherEntry(EntryChange change)
{
    return withEntry(0, std::move(change));
}

// The paths of the files below the folder.
Poco::JSON::Array::Ptr pathsBelow(const fs::path& folder, const Files& files)
{
    Poco::JSON::Array::Ptr paths = new Poco::JSON::Array;
    for (const auto& [path, contents] : files) {
        paths->add((folder / path).string());
    }
    return paths;
}

// The commit's part of the component at the index as an older update left it, back to A, whose old
// version had B's files: whole and inside the install folders, but not the pending update's. Acted
// on, it would delete B's files in place.
Change olderPart(unsigned int index)
{
    return withEntry(index, [index](DamagedRecordsTest& test, Poco::JSON::Object& entry) {
        const bool launcher = index == 0;
        const fs::path folder = launcher ? test.launcherFolder() : test.updaterFolder();
        entry.set("version", "1.0.0.0");
        entry.set("files", pathsBelow(folder, launcher ? launcherA : updaterA));
        entry.set("oldFiles", pathsBelow(folder, launcher ? test.pendingLauncher() : updaterB));
    });
}

// An older update's commit of the updater alone: its part, without the launcher's.
void olderUpdaterOnly(DamagedRecordsTest& test, const fs::path& path)
{
    olderPart(1)(test, path);
    const auto commit = parsed(path);
    commit->getArray("components")->remove(0);
    writeText(path, stringified(commit));
}

// The commit of an older update to A, whose old version had A's files too, with A's digests.
Change olderUpdateOf(unsigned int index)
{
    return withEntry(index, [index](DamagedRecordsTest& test, Poco::JSON::Object& entry) {
        const bool launcher = index == 0;
        const Files& files = launcher ? launcherA : updaterA;
        Poco::JSON::Array::Ptr digests = new Poco::JSON::Array;
        for (const auto& [path, contents] : files) {
            digests->add(hexDigest(contents, QCryptographicHash::Md5));
        }
        const auto paths = pathsBelow(launcher ? test.launcherFolder() : test.updaterFolder(), files);
        entry.set("version", "1.0.0.0");
        entry.set("files", paths);
        entry.set("oldFiles", paths);
        entry.set("digests", digests);
    });
}

void missingKey(DamagedRecordsTest& test, const fs::path& path)
{
    withLauncherEntry([](DamagedRecordsTest&, Poco::JSON::Object& entry) { entry.remove("files"); })(test, path);
}

void outsideFile(DamagedRecordsTest& test, const fs::path& path)
{
    withLauncherEntry([](DamagedRecordsTest& site, Poco::JSON::Object& entry) {
        entry.getArray("files")->add(site.victim().string());
        entry.getArray("oldFiles")->add(site.victim().string());
    })(test, path);
}

void dottedFile(DamagedRecordsTest& test, const fs::path& path)
{
    withLauncherEntry([](DamagedRecordsTest& site, Poco::JSON::Object& entry) {
        entry.getArray("oldFiles")
            ->add((site.launcherFolder() / ".." / fs::relative(site.victim(), site.root())).string());
    })(test, path);
}

void unknownId(DamagedRecordsTest& test, const fs::path& path)
{
    withLauncherEntry([](DamagedRecordsTest&, Poco::JSON::Object& entry) { entry.set("id", "desktop-other"); })(
        test, path);
}

void outsideInstallPath(DamagedRecordsTest& test, const fs::path& path)
{
    withLauncherEntry([](DamagedRecordsTest& site, Poco::JSON::Object& entry) {
        entry.set("installPath", site.outside().string());
        Poco::JSON::Array::Ptr files = new Poco::JSON::Array;
        files->add(site.victim().string());
        entry.set("files", files);
        entry.set("oldFiles", files);
    })(test, path);
}

void otherChannel(DamagedRecordsTest& test, const fs::path& path)
{
    for (const unsigned int index : {0U, 1U}) {
        withEntry(index, [](DamagedRecordsTest&, Poco::JSON::Object& entry) { entry.set("channel", "beta-9"); })(
            test, path);
    }
}

void olderUpdate(DamagedRecordsTest& test, const fs::path& path)
{
    together({olderUpdateOf(0), olderUpdateOf(1)})(test, path);
}

void dotsId(DamagedRecordsTest& test, const fs::path& path)
{
    const auto commit = parsed(path);
    Poco::JSON::Object::Ptr extra = new Poco::JSON::Object(*commit->getArray("components")->getObject(0));
    extra->set("id", "..");
    extra->set("installPath", test.outside().string());
    commit->getArray("components")->add(extra);
    writeText(path, stringified(commit));
}

// A move record with the one entry under the key.
Change recordEntry(const std::string& key, std::function<std::string(const DamagedRecordsTest&)> entry)
{
    return [key, entry](DamagedRecordsTest& test, const fs::path& path) {
        writeText(path, fmt::format(R"({{"replaced": [], "created": [], "{}": ["{}"]}})", key, entry(test)));
    };
}

void swapInLink(DamagedRecordsTest& test, const fs::path&)
{
    fs::remove_all(test.launcherFolder() / "gui");
    fs::create_directory_symlink(test.outside() / "gui", test.launcherFolder() / "gui");
}

// The state files as a restored older download folder has them: naming the older commit's version.
void stateNamingA(DamagedRecordsTest&, const fs::path& path)
{
    writeText(path, R"({"generation": 7, "state": "InProgress", "version": "1.0.0.0"})");
}

void noStateFiles(DamagedRecordsTest& test, const fs::path&)
{
    const auto state = test.stateFiles();
    for (const auto& file : {state.stateFile(), state.legacyStateFile(), state.inProgressFile()}) {
        fs::remove(file.text());
    }
}

Change recordOlder(const std::string& id)
{
    return [id](DamagedRecordsTest& test, const fs::path&) {
        test.changeRecords([&](QSettings& records) {
            updater_settings::writeMountPoint(records, id, {"master", "1.0.0.0"});
        });
    };
}

void hostileRecords(DamagedRecordsTest& test, const fs::path&)
{
    const fs::path launcher = test.launcherFolder();
    test.changeRecords([&](QSettings& records) {
        updater_settings::writeComponentFiles(records, launcherId,
            {(launcher / "ZELlauncher").string(), (launcher / "gui/index.html").string(),
                (launcher / "old-only.txt").string(), test.victim().string(),
                (launcher / ".." / fs::relative(test.victim(), test.root())).string()});
    });
}

void unsettled(DamagedRecordsTest& test, const fs::path&)
{
    test.unsettle();
}

// The backup that B's move leaves where its page differs from A's.
void pageBackedUp(DamagedRecordsTest& test, const fs::path&)
{
    writeFiles(test.launcherFolder(), {{"gui/index.html.old", "the page of A"}});
}

void launcherRecordLost(DamagedRecordsTest& test, const fs::path&)
{
    fs::remove(test.moveRecordPath(launcherId));
}

void updaterRecordLost(DamagedRecordsTest& test, const fs::path&)
{
    fs::remove(test.moveRecordPath(updaterId));
}

// The marker of the begun move gone.
void noMarker(DamagedRecordsTest& test, const fs::path&)
{
    fs::remove(test.stateFiles().inProgressFile().text());
}

void recordsOfWrongTypes(DamagedRecordsTest&, const fs::path& path)
{
    writeText(path, "[update-files-desktop-zel-launcher]\nfiles\\size=many\nfiles\\1\\path=5\n");
}

// The refusal that a run killed right after it left in place of the commit.
void refusedByAKilledRun(DamagedRecordsTest& test, const fs::path&)
{
    refuseMoveCommit(test.downloadFolder().string(), committedFiles(test.downloadFolder().string()));
}

// The updater's move record with its version dropped, or changed to this one.
Change updaterRecordVersion(const std::optional<std::string>& version)
{
    return onFile(File::UpdaterMoveRecord, [version](DamagedRecordsTest&, const fs::path& path) {
        auto record = parsed(path);
        record->remove("version");
        if (version.has_value()) {
            record->set("version", version.value());
        }
        writeText(path, stringified(record));
    });
}

// Both move records rewritten to name an older update.
void moveRecordsNamingA(DamagedRecordsTest& test, const fs::path&)
{
    writeText(test.moveRecordPath(launcherId), R"({"replaced": ["ZELlauncher"], "created": [], "version": "1.0.0.0"})");
    writeText(test.moveRecordPath(updaterId), R"({"replaced": ["ZELupdater"], "created": [], "version": "1.0.0.0"})");
}

void olderMove(DamagedRecordsTest& test, const fs::path& path)
{
    olderPart(0)(test, path);
}

// The updater's part of an older update's commit, whose old version had B's updater files.
void olderUpdater(DamagedRecordsTest& test, const fs::path& path)
{
    olderPart(1)(test, path);
}

// A download folder of an older move put back beside B settled: its commit, state files and move
// record all name the older version, and only what is in place contradicts them.
void restoredOlderFolder(DamagedRecordsTest& test, const fs::path&)
{
    for (const auto& path : {test.commitPath(), test.commitCopyPath()}) {
        fs::copy_file(test.phaseFolder(Phase::Committed) / "download" / "move-commit.json", path,
            fs::copy_options::overwrite_existing);
        olderMove(test, path);
    }
    stateNamingA(test, test.pathOf(File::StateFile));
    writeText(test.pathOf(File::LegacyStateFile), "2.0.0.0\n");
    writeText(test.stateFiles().inProgressFile().text(), "0.0.0.0\n");
    writeText(test.moveRecordPath(launcherId), R"({"replaced": ["ZELlauncher"], "created": [], "version": "1.0.0.0"})");
}

// The first launch's codes: the move finished or undone, the move that cannot be finished, the undo
// that cannot be done.
constexpr ReturnCode ok = ReturnCode::Successful;
constexpr ReturnCode cannotFinish = ReturnCode::FailedMovingFiles;
constexpr ReturnCode cannotUndo = ReturnCode::RollbackCleanUpFailed;

const std::vector<DamagedRecordsTest::Case> damagedRecordCases = {
    // The commit itself: its copy finishes the move.
    {"commit emptied", Phase::Committed, {File::Commit, emptyFile}, ok, "B"},
    {"commit halved", Phase::Committed, {File::Commit, halve}, ok, "B"},
    {"commit garbled", Phase::Recorded, {File::Commit, garble}, ok, "B"},
    {"commit of wrong types", Phase::Committed, {File::Commit, wrongTypes}, ok, "B"},
    {"commit missing a key", Phase::Committed, {File::Commit, missingKey}, ok, "B"},
    {"commit naming a file outside", Phase::Committed, {File::Commit, outsideFile}, ok, "B"},
    {"commit naming a path through ..", Phase::Committed, {File::Commit, dottedFile}, ok, "B"},
    {"commit with a component ..", Phase::Committed, {File::Commit, dotsId}, ok, "B"},
    {"commit with an unknown component", Phase::Committed, {File::Commit, unknownId}, ok, "B"},
    {"commit with another install folder", Phase::Recorded, {File::Commit, outsideInstallPath}, ok, "B"},
    // Both copies: the next download finishes the move forward.
    {"commit and copy garbled", Phase::Committed, {File::Commit, bothCopies(garble)}, cannotFinish, ""},
    {"commit and copy garbled after the records", Phase::Recorded, {File::Commit, bothCopies(garble)}, cannotFinish,
        ""},
    {"commit and copy with a component ..", Phase::Committed, {File::Commit, bothCopies(dotsId)}, cannotFinish, ""},
    {"commit and copy naming a file outside", Phase::Recorded, {File::Commit, bothCopies(outsideFile)}, cannotFinish,
        ""},
    // Another update's commit: the pending one's copy is used, and with none the commit is damaged.
    {"older commit as the record", Phase::Committed, {File::Commit, olderMove}, ok, "B"},
    {"older commit as the record after the records", Phase::Recorded, {File::Commit, olderMove}, ok, "B"},
    {"older commit as the copy", Phase::Committed, {File::CommitCopy, olderMove}, ok, "B"},
    {"older commit as the copy after the records", Phase::Recorded, {File::CommitCopy, olderMove}, ok, "B"},
    {"older commit as both", Phase::Committed, {File::Commit, bothCopies(olderMove)}, cannotFinish, ""},
    {"older commit as both after the records", Phase::Recorded, {File::Commit, bothCopies(olderMove)}, cannotFinish,
        ""},
    // Where the state files cannot tell the pending version, the move records and what is in
    // place do.
    {"older commit as the record, the state file halved", Phase::Committed,
        {File::Commit, together({olderMove, onFile(File::StateFile, halve)})}, ok, "B"},
    firstARollback({"older commit as the record, every state file gone", Phase::Committed,
        {File::Commit, together({olderMove, noStateFiles})}, ok, "B"}),
    {"older commit as the record, the state file naming its version", Phase::Committed,
        {File::Commit, together({olderMove, onFile(File::StateFile, stateNamingA)})}, ok, "B"},
    {"older commit as both, the state file halved", Phase::Committed,
        {File::Commit, together({bothCopies(olderMove), onFile(File::StateFile, halve)})}, cannotFinish, ""},
    firstARollback({"older commit as both, every state file and move record gone", Phase::Committed,
        {File::Commit, together({bothCopies(olderMove), noStateFiles, launcherRecordLost, updaterRecordLost})},
        cannotFinish, ""}),
    {"older commit as both after the records, the state file naming its version", Phase::Recorded,
        {File::Commit, together({bothCopies(olderMove), onFile(File::StateFile, stateNamingA)})}, cannotFinish, ""},
    // A refused commit goes before what it was judged against, also when the download that
    // would finish the move forward cannot reach the update service.
    thenAnOfflineDownload({"older commit as both, then an offline download", Phase::Committed,
        {File::Commit, bothCopies(olderMove)}, cannotFinish, ""}),
    // Every component's part is held against the pending update.
    {"older updater part as the record", Phase::Committed, {File::Commit, olderUpdater}, ok, "B"},
    {"older updater part as the record after the records", Phase::Recorded, {File::Commit, olderUpdater}, ok, "B"},
    {"older updater part as both", Phase::Committed, {File::Commit, bothCopies(olderUpdater)}, cannotFinish, ""},
    {"older updater-only commit as both, the launcher's move record lost", Phase::Committed,
        {File::Commit, together({bothCopies(olderUpdaterOnly), launcherRecordLost})}, cannotFinish, ""},
    // Before the records are rewritten, an older update's updater part whose version and files
    // they still name is refused all the same: they do not name the launcher's part, and the
    // settling writes both at once. Its move record, lost or telling no version, does not decide.
    {"older updater part as both before the records, its move record lost", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(olderUpdater), updaterRecordLost})}, cannotFinish, ""},
    {"older updater part as both before the records, its move record without a version", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(olderUpdater), updaterRecordVersion({})})}, cannotFinish, ""},
    {"older updater part as both before the records, its move record's version not one", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(olderUpdater), updaterRecordVersion("one")})}, cannotFinish, ""},
    {"older updater part as both before the records, its move record naming its version", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(olderUpdater), updaterRecordVersion("1.0.0.0")})}, cannotFinish,
        ""},
    {"older updater part as the record before the records, its move record without a version", Phase::Committed,
        {File::Commit, together({unsettled, olderUpdater, updaterRecordVersion({})})}, ok, "B"},
    {"older updater part as the record before the records, its move record lost", Phase::Committed,
        {File::Commit, together({unsettled, olderUpdater, updaterRecordLost})}, cannotFinish, ""},
    // The digests of what the commit names tell it from what is in place.
    {"an older update's commit as both before the records, both move records naming it", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(olderUpdate), moveRecordsNamingA})}, cannotFinish, ""},
    // A commit refused, then the version it replaced served: whatever the records named, the next
    // launch ends in A.
    thenAServed({"commit and copy garbled before the records", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(garble)})}, cannotFinish, ""}),
    thenAServed({"commit and copy garbled after the records", Phase::Recorded, {File::Commit, bothCopies(garble)},
        cannotFinish, ""}),
    thenAServed({"commit and copy of another channel", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(otherChannel)})}, cannotFinish, ""}),
    thenAServed({"older updater part as both before the records, its move record lost", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(olderUpdater), updaterRecordLost})}, cannotFinish, ""}),
    // A version then served that lacks files the refused move backed up or created: neither
    // they nor their backups stay, also where the move's record that named them is lost.
    thenCServed({"commit and copy garbled after the records", Phase::Recorded, {File::Commit, bothCopies(garble)},
        cannotFinish, ""}),
    thenCServed({"commit and copy garbled before the records", Phase::Committed,
        {File::Commit, together({unsettled, bothCopies(garble)})}, cannotFinish, ""}),
    // The last thing left in a folder the version served lacks is a backup: the folder goes with it.
    thenDServed({"commit and copy garbled before the records, the page backed up", Phase::Committed,
        {File::Commit, together({unsettled, pageBackedUp, bothCopies(garble)})}, cannotFinish, ""}),
    thenDServed({"commit and copy garbled after the records, the page backed up", Phase::Recorded,
        {File::Commit, together({pageBackedUp, bothCopies(garble)})}, cannotFinish, ""}),
    thenAServed({"the launcher's move record lost before the records", Phase::Committed,
        {File::Commit, together({unsettled, launcherRecordLost})}, cannotFinish, ""}),
    thenCServed({"the launcher's move record lost before the records", Phase::Committed,
        {File::Commit, together({unsettled, launcherRecordLost})}, cannotFinish, ""}),
    thenAServed({"refused by a killed run, the launcher's move record lost before the records", Phase::Committed,
        {File::Commit, together({unsettled, launcherRecordLost, refusedByAKilledRun})}, cannotFinish, ""}),
    // A move record: the undo fails, the next download finishes the move forward.
    {"launcher record emptied", Phase::Moved, {File::LauncherMoveRecord, emptyFile}, cannotUndo, ""},
    {"launcher record halved", Phase::Moved, {File::LauncherMoveRecord, halve}, cannotUndo, ""},
    {"updater record garbled", Phase::Moved, {File::UpdaterMoveRecord, garble}, cannotUndo, ""},
    {"launcher record of wrong types", Phase::Moved, {File::LauncherMoveRecord, wrongTypes}, cannotUndo, ""},
    {"launcher record with a .. entry", Phase::Moved,
        {File::LauncherMoveRecord,
            recordEntry("replaced", [](const DamagedRecordsTest&) { return std::string("../victim.txt"); })},
        cannotUndo, ""},
    {"launcher record with an absolute entry", Phase::Moved,
        {File::LauncherMoveRecord,
            recordEntry("created", [](const DamagedRecordsTest& test) { return test.victim().string(); })},
        cannotUndo, ""},
    {"both records garbled", Phase::Moved,
        {File::LauncherMoveRecord, together({garble, onFile(File::UpdaterMoveRecord, garble)})}, cannotUndo, ""},
    // The state files: the marker of the begun move decides.
    {"state file emptied", Phase::Moved, {File::StateFile, emptyFile}, ok, "A"},
    {"state file garbled", Phase::Moved, {File::StateFile, garble}, ok, "A"},
    {"state file of wrong types", Phase::Moved, {File::StateFile, wrongTypes}, ok, "A"},
    {"state file garbled after the commit", Phase::Committed, {File::StateFile, garble}, ok, "B"},
    {"legacy state file garbled", Phase::Moved, {File::LegacyStateFile, garble}, ok, "A"},
    {"state file garbled and no marker", Phase::Moved, {File::StateFile, together({garble, noMarker})},
        ReturnCode::InvalidParams, ""},
    {"staged state file garbled", Phase::Staged, {File::StateFile, garble}, ReturnCode::InvalidParams, ""},
    // self-update.ini.
    {"records emptied after the commit", Phase::Committed, {File::Records, emptyFile}, ok, "B"},
    {"records of wrong types after the commit", Phase::Committed, {File::Records, recordsOfWrongTypes}, ok, "B"},
    {"records listing files outside", Phase::Staged, {File::Installation, hostileRecords}, ok, "B"},
    // The records name an older version than the one in place: the next download names it.
    {"launcher recorded older than in place", Phase::Settled, {File::Records, recordOlder(launcherId)}, ok, ""},
    {"updater recorded older than in place", Phase::Settled, {File::Records, recordOlder(updaterId)}, ok, ""},
    {"an older download folder restored beside the version in place", Phase::Settled,
        {File::Installation, restoredOlderFolder}, cannotFinish, ""},
    // A link to elsewhere in place of a folder.
    throughALink(
        {"folder swapped for a link after the commit", Phase::Committed, {File::Installation, swapInLink}, ok, ""}),
    throughALink(
        {"folder swapped for a link after the records", Phase::Recorded, {File::Installation, swapInLink}, ok, ""}),
    throughALink(
        {"folder swapped for a link before the commit", Phase::Moved, {File::Installation, swapInLink}, ok, ""}),
};

TEST_F(DamagedRecordsTest, endInAFailureCodeOrARecoveryAndTheNextLaunchesInOneWholeVersion)
{
    ASSERT_EQ(m_phaseKills.size(), 4U) << "the move passed every phase: " << phasesFound();
    for (const Case& c : damagedRecordCases) {
        SCOPED_TRACE(c.description);
        expectRecovery(c);
    }
}

} // namespace
} // namespace zel::updater_components
