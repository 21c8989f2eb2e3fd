/*
 * Runs the removal of an old version's files against real folders and checks what is left on disk
 * and what was logged. The fixture builds two install folders under one temporary root and an ini
 * file into which the tests write the new version's records. A test then lists old paths, hands
 * them to a RedundantFilesRemover together with the components and calls run(). A file goes if it
 * lies inside an install folder and the new records do not name it. The last two tests call the
 * path helpers behind that comparison directly, without touching the disk.
 */
#include "zel/updater_components/RedundantFilesRemover.h"

#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_shared/UpdatableComponent.h"
#include "zel/updater_shared/UpdatableFile.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

namespace fs = std::filesystem;
using updater_shared::UpdatableComponent;

class RedundantFilesRemoverTest : public ::testing::Test {
protected:
    RedundantFilesRemoverTest()
    {
        // Must come before any value is read or written: QSettings uses the codec for what it
        // encodes and decodes from then on.
        m_settings.setIniCodec("UTF-8");
        fs::create_directories(m_launcher);
        fs::create_directories(m_updater);
    }

    // A component counts as moved here when it has a staged file. With moved set to false the list
    // stays empty, which is how a test gets a component without changes. The staged file is a mere
    // entry and is not created on disk.
    std::shared_ptr<UpdatableComponent> component(const std::string& id, const fs::path& folder, bool moved = true)
    {
        auto result = std::make_shared<UpdatableComponent>(id, "1.0.0.0", "master", folder.string(), "master");
        if (moved) {
            result->stagedFiles.push_back(std::make_shared<updater_shared::UpdatableFile>("f", "f.zip", 1, "", ""));
        }
        return result;
    }

    static void create(const fs::path& path)
    {
        // An output stream does not create missing folders, so without this the file would
        // silently not appear.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "old";
    }

    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    // Declared before the two folder paths and the settings, whose initialisers use it; members
    // are initialised in the order they are declared.
    test_support::TemporaryFolder m_root;
    fs::path m_launcher = fs::path(m_root.path()) / "Launcher";
    fs::path m_updater = fs::path(m_root.path()) / "Updater";
    QSettings m_settings{QString::fromStdString(m_root.filePath("self-update.ini")), QSettings::IniFormat};
};

// One old path and its expected fate. oldRecord is where the file lies on disk, and it is also the
// recorded text unless written gives another spelling.
struct RemovalCase {
    std::string description;
    // Relative to the root folder.
    std::string oldRecord;
    // Whether something lies at the path before the run.
    bool exists;
    // Whether the run must take it away.
    bool deleted;
    // The record's text where it spells the path otherwise, relative to the root folder.
    std::string written{};
};

TEST_F(RedundantFilesRemoverTest, deletesOnlyFilesOfTheOldVersionInsideAnInstallFolderComparedAsText)
{
    // The new version's records: what must stay.
    updater_settings::writeComponentFiles(m_settings, "desktop-zel-launcher",
        {(m_launcher / "ZELlauncher").string(), (m_launcher / "C++" / "keep.dll").string(),
            (m_launcher / "x.b").string(), m_root.path() + "\\Launcher\\Sub\\Windows.TXT",
            (m_launcher / "[kept]").string()});
    // The key is the link's own path and the value its target. The key is what has to stay, as the
    // row for the link source checks.
    updater_settings::writeComponentSymlinks(
        m_settings, "desktop-zel-updater", {{(m_updater / "lib" / "core.so.1").string(), "core.so"}});
    fs::create_directories(m_root.path() + "/elsewhere");
    // Makes Launcher/linked/escaped.txt look like a path inside the launcher folder while the file
    // really lies in elsewhere.
    fs::create_directory_symlink(m_root.path() + "/elsewhere", m_launcher / "linked");

    // The order of the rows matters: the row for the folder Launcher/C++ relies on earlier rows
    // having created files in it, or a plain file would be created under that name. Each row's
    // outcome must also agree with the others that name the same file, such as the two for
    // keep.dll.
    const std::vector<RemovalCase> cases{
        {"old only", "Launcher/old.dll", true, true},
        {"listed by both versions", "Launcher/ZELlauncher", true, false},
        {"'+' in a folder name, old only", "Launcher/C++/old.dll", true, true},
        {"'+' in a folder name, kept", "Launcher/C++/keep.dll", true, false},
        {"brackets, old only", "Launcher/[x].txt", true, true},
        {"brackets, kept", "Launcher/[kept]", true, false},
        {"a dot is no wildcard", "Launcher/xcb", true, true},
        {"letter case and separators ignored", "Launcher/sub/windows.txt", true, false},
        {"new version's link source", "Updater/lib/core.so.1", true, false},
        {"already gone", "Launcher/gone.dll", false, false},
        {"a folder", "Launcher/C++", true, false},
        {"uninstaller", "Launcher/unins000.exe", true, false},
        {"uninstaller, any case", "Launcher/UNINS001.DAT", true, false},
        {"no digits: no uninstaller", "Launcher/unins.exe", true, true},
        {"uninstaller name in a subfolder", "Launcher/sub/unins000.exe", true, true},
        {"updater's old file", "Updater/old.so", true, true},
        {"outside every install folder", "outside.txt", true, false},
        {"climbing out of the folder", "Launcher/../escaped.txt", true, false},
        {"through a linked folder", "Launcher/linked/escaped.txt", true, false},
        {"the install folder itself", "Launcher", true, false},
        // Records written before the separators of manifest paths were unified.
        {"old only, recorded with backslashes", "Launcher/gui/old/only-in-a.css", true, true,
            "Launcher\\gui\\old\\only-in-a.css"},
        {"old only, recorded with a doubled separator and a dot", "Launcher/gui/old.js", true, true,
            "Launcher//gui/./old.js"},
        {"kept, recorded with backslashes", "Launcher/C++/keep.dll", true, false, "Launcher\\C++\\keep.dll"},
        {"climbing out, recorded with backslashes", "escaped.txt", true, false, "Launcher\\..\\escaped.txt"},
    };
    std::vector<std::string> oldFiles;
    for (const auto& c : cases) {
        const fs::path path = fs::path(m_root.path()) / c.oldRecord;
        // Skips paths that are already there, such as the install folder itself, and files that an
        // earlier row created.
        if (c.exists && !fs::exists(path)) {
            create(path);
        }
        // The other spelling is appended as plain text, so that its backslashes, doubled
        // separators and dots reach the remover unchanged.
        oldFiles.push_back(c.written.empty() ? path.string() : m_root.path() + "/" + c.written);
    }

    RedundantFilesRemover remover(
        {component("desktop-zel-launcher", m_launcher), component("desktop-zel-updater", m_updater)}, oldFiles, {},
        m_launcher.string() + "/", m_settings);
    remover.run();

    for (const auto& c : cases) {
        const fs::path path = fs::path(m_root.path()) / c.oldRecord;
        // A path must be there afterwards exactly when it was there before and was not to be
        // deleted. For gone.dll, exists is false, so it must still be absent.
        EXPECT_EQ(fs::exists(path), c.exists && !c.deleted) << c.description << ": " << path;
    }
    // The messages tell apart the reasons for which a file stays, which the state of the disk
    // alone cannot: outside the install folders, named by the new version, or not there as a file.
    EXPECT_TRUE(m_log.contains("Deleting file '" + (m_launcher / "old.dll").string() + "'."));
    EXPECT_TRUE(m_log.contains("File not white-listed: '" + m_root.path() + "/outside.txt'. Cannot delete."));
    EXPECT_TRUE(
        m_log.contains("Skipping '" + (m_launcher / "ZELlauncher").string() + "'. Reason: file is blacklisted."));
    EXPECT_TRUE(m_log.contains(
        "Skipping '" + (m_launcher / "gone.dll").string() + "'. Reason: file doesn't exist or is a directory."));
}

TEST_F(RedundantFilesRemoverTest, aFolderLeftEmptyByTheOldFilesGoesWithThemButNoneALinkLeadsTo)
{
    // This file belongs to the new version, so the folder gui is not empty after old.js has gone
    // and has to stay.
    updater_settings::writeComponentFiles(
        m_settings, "desktop-zel-launcher", {(m_launcher / "gui" / "index.html").string()});
    const fs::path elsewhere = fs::path(m_root.path()) / "elsewhere";
    // An empty folder that is reachable from the launcher through the link. The record
    // linked/empty/gone.txt points into it, so a cleanup that followed links would remove it.
    fs::create_directories(elsewhere / "empty");
    fs::create_directory_symlink(elsewhere, m_launcher / "linked");
    for (const auto& path : {"lang/de/strings.json", "lang/fr/strings.json", "gui/old.js", "gui/index.html"}) {
        create(m_launcher / path);
    }
    // A file that an earlier, interrupted removal took, leaving its folder.
    fs::create_directories(m_launcher / "gone");
    std::vector<std::string> oldFiles;
    for (const auto& path :
        {"lang/de/strings.json", "gui/old.js", "gui/index.html", "gone/already.txt", "linked/empty/gone.txt"}) {
        oldFiles.push_back((m_launcher / path).string());
    }
    // As records written before the separators were unified name it.
    oldFiles.push_back(m_launcher.string() + "\\lang\\fr\\strings.json");

    RedundantFilesRemover({component("desktop-zel-launcher", m_launcher)}, oldFiles, {}, {}, m_settings).run();

    // Both language folders are emptied, one through a record with backslashes, and then lang
    // itself holds nothing. The cleanup therefore has to climb from lang/de and lang/fr to their
    // parent.
    EXPECT_FALSE(fs::exists(m_launcher / "lang"));
    // The recorded file was missing before the run, yet its empty folder goes too, so a removal
    // that was cut short is completed by the next one.
    EXPECT_FALSE(fs::exists(m_launcher / "gone"));
    EXPECT_FALSE(fs::exists(m_launcher / "gui" / "old.js"));
    EXPECT_TRUE(fs::exists(m_launcher / "gui" / "index.html"));
    EXPECT_TRUE(fs::is_directory(elsewhere / "empty"));
    // Neither the link nor the folder behind it is taken for an emptied folder.
    EXPECT_TRUE(fs::is_symlink(m_launcher / "linked"));
    EXPECT_TRUE(fs::is_directory(m_launcher));
    EXPECT_TRUE(m_log.contains("Deleted the emptied folder '" + (m_launcher / "lang").string() + "'."));
}

// Covers the two early exits of run(), each recognised by its own log message.
TEST_F(RedundantFilesRemoverTest, doesNothingWithoutOldRecordsOrWithoutAMovedComponent)
{
    const fs::path old = m_launcher / "old.dll";
    create(old);
    // The component has moved, so the empty lists of old files and links are the sole reason to
    // stop.
    RedundantFilesRemover({component("desktop-zel-launcher", m_launcher)}, {}, {}, {}, m_settings).run();
    EXPECT_TRUE(m_log.contains("No old files or symlinks to remove, aborting RedundantFilesRemover."));

    // Now there is an old file, which no record of a new version protects, but the component has
    // no staged file. That the file survives shows that the run ended before deleting.
    RedundantFilesRemover({component("desktop-zel-launcher", m_launcher, false)}, {old.string()}, {}, {}, m_settings)
        .run();
    EXPECT_TRUE(m_log.contains("No changes to components, aborting RedundantFilesRemover."));
    EXPECT_TRUE(fs::exists(old));
}

// Recorded paths are compared as text, so different spellings of one path have to become one
// string. For "/Games//Launcher/./x/../A.txt" the doubled separator shrinks to one, "." drops out,
// "x/.." cancels itself and the letters are folded, which gives "/games/launcher/a.txt". A
// trailing separator goes as well, except in "/", where it is the whole path, and a relative path
// stays relative. The Kelvin sign U+212A folds to a plain "k", so the folding reaches beyond
// ASCII.
TEST(RecordedPath, isComparedInItsNormalFormWithItsCaseFolded)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/Games/Launcher/GUI/Index.HTML", "/games/launcher/gui/index.html"},
        {"/games/launcher/a.txt", "/games/launcher/a.txt"},
        {"/Games//Launcher/./x/../A.txt", "/games/launcher/a.txt"},
        {"/Games/Launcher/", "/games/launcher"},
        {"\\Games\\Launcher\\A.txt", "/games/launcher/a.txt"},
        {"/Spiele/\u00C4RGER.TXT", "/spiele/\u00E4rger.txt"},
        {"/Spiele/\u212Aarte.TXT", "/spiele/karte.txt"},
        {"Games/Launcher/A.txt", "games/launcher/a.txt"},
        {"/", "/"},
    };
    for (const auto& [recorded, normal] : cases) {
        EXPECT_EQ(internals::caseFoldedLexicalPath(recorded), normal) << recorded;
    }
}

// The helper is given paths that are already folded, which is why it need not deal with case or
// backslashes itself.
TEST(UninstallerFile, isUninsDigitsDotAnythingDirectlyInTheFolder)
{
    using internals::caseFoldedLexicalPath;
    using internals::isUninstallerFile;
    // The drive prefix is kept and lowered like other text, and the trailing separator is dropped,
    // so the folder compares equal to the parent part of a file's path.
    const std::string folder = caseFoldedLexicalPath("C:\\Launcher\\");
    EXPECT_EQ(folder, "c:/launcher");
    EXPECT_TRUE(isUninstallerFile(caseFoldedLexicalPath("C:\\Launcher\\unins000.exe"), folder));
    EXPECT_TRUE(isUninstallerFile(caseFoldedLexicalPath("C:/Launcher//UNINS12.dat"), folder));
    // Nothing has to follow the dot, but the dot itself and at least one digit before it are
    // required, as the next two checks show.
    EXPECT_TRUE(isUninstallerFile(caseFoldedLexicalPath("C:/Launcher/unins1."), folder));
    EXPECT_FALSE(isUninstallerFile(caseFoldedLexicalPath("C:/Launcher/unins.exe"), folder));
    EXPECT_FALSE(isUninstallerFile(caseFoldedLexicalPath("C:/Launcher/unins0exe"), folder));
    // One folder further down is no longer directly in the folder.
    EXPECT_FALSE(isUninstallerFile(caseFoldedLexicalPath("C:/Launcher/x/unins0.exe"), folder));
    // "c:/launcherx" begins with the text "c:/launcher", so comparing the prefix without the
    // separator after it would wrongly match.
    EXPECT_FALSE(isUninstallerFile(caseFoldedLexicalPath("C:/LauncherX/unins0.exe"), folder));
    EXPECT_FALSE(isUninstallerFile(caseFoldedLexicalPath("C:/unins0.exe"), folder));
}

} // namespace
} // namespace zel::updater_components
