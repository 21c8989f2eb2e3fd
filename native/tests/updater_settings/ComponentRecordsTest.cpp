/*
 * Checks how the files, symlinks and mount point of a component are kept in an INI file, one group
 * per kind and component. Tests either write through one QSettings object and read through a fresh
 * one, or put raw text in the file and read that. A writing object must be destroyed before the
 * next read, so that its values have reached the file. Reading also repairs: paths are brought to
 * one form, the first of two equal link sources wins, and an array with fewer entries than it
 * declares counts as empty.
 */
#include "zel/updater_settings/ComponentRecords.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace zel::updater_settings {
namespace {

// The component name ends each group name, as in [update-files-desktop-zel-launcher].
const std::string launcher = "desktop-zel-launcher";

class ComponentRecordsTest : public ::testing::Test {
protected:
    std::unique_ptr<QSettings> open() const
    {
        auto settings = std::make_unique<QSettings>(QString::fromStdString(m_path), QSettings::IniFormat);
        // Both sides need the same codec: with UTF-8 a name such as caf\xc3\xa9 is stored as it is
        // and read back unchanged.
        settings->setIniCodec("UTF-8");
        return settings;
    }

    // The temporary stream closes at the end of the statement, so the text is complete on disk
    // before open() is called.
    void writeText(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }

    // Returns the bytes on disk, not what a live QSettings still holds, so call it after the
    // writing object is gone.
    [[nodiscard]] std::string text() const
    {
        std::ifstream file(m_path, std::ios::binary);
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }

    test_support::TemporaryFolder m_folder;
    // Not const, because a test may point it at another file; open(), writeText() and text() use
    // the value it has when they are called.
    std::string m_path = m_folder.filePath("self-update.ini");
};

TEST_F(ComponentRecordsTest, filesAndLinksSurviveAFreshSettingsObjectWithTheirTexts)
{
    // The space, brackets, '=', ';' and non-ASCII letter could be mistaken for INI syntax or be
    // changed by encoding, so they must survive the round trip.
    const std::vector<std::string> files{"/opt/zel/ZELlauncher", "/opt/zel/gui/caf\xc3\xa9 [1].html", "/opt/zel/a=b;c"};
    const RecordedSymlinks links{{"/opt/zel/lib/core.so.1", "core.so"}, {"/opt/zel/lib/a.so", "../b.so"}};
    {
        const auto settings = open();
        writeComponentFiles(*settings, launcher, files);
        writeComponentSymlinks(*settings, launcher, links);
        // The writers must close the group they open, or later keys of the same object would land
        // inside it.
        EXPECT_EQ(settings->group(), QString());
    }
    const auto settings = open();
    EXPECT_EQ(readComponentFiles(*settings, launcher), files);
    EXPECT_EQ(readComponentSymlinks(*settings, launcher), links);
    // Neither another component's files nor a mount point was written: both read as empty values,
    // not as errors.
    EXPECT_TRUE(readComponentFiles(*settings, "desktop-zel-updater").empty());
    EXPECT_EQ(readMountPoint(*settings, launcher), MountPoint{});
    const std::string written = text();
    EXPECT_NE(written.find("[update-files-desktop-zel-launcher]"), std::string::npos) << written;
    // QSettings writes the '/' between key parts as a backslash, so the array key files/1/path
    // appears as files\1\path and its count as files\size.
    EXPECT_NE(written.find("files\\size=3"), std::string::npos) << written;
    EXPECT_NE(written.find("files\\1\\path=/opt/zel/ZELlauncher"), std::string::npos) << written;
    EXPECT_NE(written.find("[update-symlinks-desktop-zel-launcher]"), std::string::npos) << written;
    // Links are stored in order of their source, so a.so gets index 1 although core.so.1 is listed
    // first above.
    EXPECT_NE(written.find("symlinks\\1\\source=/opt/zel/lib/a.so"), std::string::npos) << written;
}

TEST_F(ComponentRecordsTest, rewritingReplacesTheWholeGroupAndAnEmptyListStaysAnArray)
{
    {
        const auto settings = open();
        writeComponentFiles(*settings, launcher, {"/a", "/b", "/c"});
        writeComponentSymlinks(*settings, launcher, {{"/l", "t"}});
    }
    {
        const auto settings = open();
        // One file replaces three. Overwriting alone would change entry 1 and the size but leave
        // /b and /c in the file, which the last check rules out by searching for /b.
        writeComponentFiles(*settings, launcher, {"/d"});
        writeComponentSymlinks(*settings, launcher, {});
    }
    const auto settings = open();
    EXPECT_EQ(readComponentFiles(*settings, launcher), std::vector<std::string>{"/d"});
    EXPECT_TRUE(readComponentSymlinks(*settings, launcher).empty());
    // An empty list is still written as an array of size 0, so the record exists and holds
    // nothing.
    EXPECT_NE(text().find("symlinks\\size=0"), std::string::npos) << text();
    EXPECT_EQ(text().find("/b"), std::string::npos) << text();
}

TEST_F(ComponentRecordsTest, readsAHandWrittenFileAsTheLauncherAndUpdaterLeaveIt)
{
    // Holds an unknown key, which the mount point ignores, and two links with the same source, of
    // which the first is kept.
    writeText("[mount-point-desktop-zel-launcher]\nchannel=beta\nversion=2.1.0.0\nother=kept\n"
              "[update-symlinks-desktop-zel-launcher]\nsymlinks\\1\\source=/s\nsymlinks\\1\\target=first\n"
              "symlinks\\2\\source=/s\nsymlinks\\2\\target=second\nsymlinks\\size=2\n");
    const auto settings = open();
    EXPECT_EQ(readMountPoint(*settings, launcher), (MountPoint{"beta", "2.1.0.0"}));
    EXPECT_EQ(readComponentSymlinks(*settings, launcher), (RecordedSymlinks{{"/s", "first"}}));
    // The launcher's stub has no file list: the first update finds no previous files.
    EXPECT_TRUE(readComponentFiles(*settings, launcher).empty());
}

// Records written before the separators of manifest paths were unified name files with '\\' or a
// doubled separator: each is read in its one form, so that it is found, removed and compared as the
// file it names.
TEST_F(ComponentRecordsTest, recordedPathsAreReadInTheirOneForm)
{
    // Backslashes become '/', then repeated separators, "." parts and a trailing separator go. For
    // example, /opt//zel/./gui/\a.js/ becomes /opt//zel/./gui//a.js/ and then /opt/zel/gui/a.js. A
    // lone "/" and an empty path stay as they are.
    const struct {
        std::string written;
        std::string read;
    } cases[] = {
        {"/opt/zel/gui\\old\\only-in-a.css", "/opt/zel/gui/old/only-in-a.css"},
        {"\\opt\\zel\\a.txt", "/opt/zel/a.txt"},
        {"/opt//zel/./gui/\\a.js/", "/opt/zel/gui/a.js"},
        {"/opt/zel/gui/a.js", "/opt/zel/gui/a.js"},
        {"/opt/zel/caf\xc3\xa9 [1].html", "/opt/zel/caf\xc3\xa9 [1].html"},
        // Climbing stays visible, for the checks that refuse it.
        {"/opt/zel\\..\\x", "/opt/zel/../x"},
        {"/", "/"},
        {"", ""},
    };
    std::vector<std::string> written;
    std::vector<std::string> read;
    RecordedSymlinks links;
    RecordedSymlinks linksRead;
    for (const auto& testCase : cases) {
        written.push_back(testCase.written);
        read.push_back(testCase.read);
        // The target carries the source as written, which shows both which link won and that
        // targets keep their backslashes.
        links.emplace(testCase.written, "target of " + testCase.written);
        // Of the two spellings of ".../gui/a.js" the one first in the file, "/opt//...", wins.
        linksRead.emplace(testCase.read, "target of " + testCase.written);
    }
    {
        const auto settings = open();
        writeComponentFiles(*settings, launcher, written);
        writeComponentSymlinks(*settings, launcher, links);
    }
    const auto settings = open();
    // The file list keeps its order, its duplicate and its empty path, eight entries in all, while
    // the eight links shrink to seven because two sources become equal.
    EXPECT_EQ(readComponentFiles(*settings, launcher), read);
    EXPECT_EQ(readComponentSymlinks(*settings, launcher), linksRead);
}

TEST_F(ComponentRecordsTest, anArrayDeclaringMoreEntriesThanItHoldsReadsAsEmptyAtOnce)
{
    // An entry counts when its index lies between 1 and the declared size and it has some key.
    // With size 3, entries 1 and 3 make 2, so the record is refused; with size 2, entry 9 is
    // ignored and 1 remains. Checking the count first also avoids two billion reads for the huge
    // size.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> files;
        const char* logged; // nullptr when the record is whole
    } cases[] = {
        {"a huge size and no entry", "[update-files-desktop-zel-launcher]\nfiles\\size=2147483647\n", {},
            "The record 'update-files-desktop-zel-launcher/files' in self-update.ini declares 2147483647 entries but "
            "holds 0; it is read as empty."},
        {"one entry short",
            "[update-files-desktop-zel-launcher]\nfiles\\1\\path=/a\nfiles\\3\\path=/c\nfiles\\size=3\n", {},
            "declares 3 entries but holds 2"},
        {"an entry out of range does not count",
            "[update-files-desktop-zel-launcher]\nfiles\\1\\path=/a\nfiles\\9\\path=/i\nfiles\\size=2\n", {},
            "declares 2 entries but holds 1"},
        {"an entry without its path still counts",
            "[update-files-desktop-zel-launcher]\nfiles\\1\\path=/a\nfiles\\2\\other=x\nfiles\\size=2\n", {"/a", ""},
            nullptr},
    };
    int file = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A file of its own per row: QSettings keeps a read file while its size and time stay.
        m_path = m_folder.filePath("self-update-" + std::to_string(++file) + ".ini");
        // Every row also gets a symlink array that declares 5 entries and holds none, so one bad
        // record is seen not to affect the other.
        writeText(row.text + "[update-symlinks-desktop-zel-launcher]\nsymlinks\\size=5\n");
        // Created anew for each row and before the reads, so that the messages checked below come
        // from this row.
        const test_support::DefaultLoggerCapture log;
        const auto settings = open();

        EXPECT_EQ(readComponentFiles(*settings, launcher), row.files);
        EXPECT_TRUE(readComponentSymlinks(*settings, launcher).empty());

        // The group must be closed on the refusing path too, not just after a full read.
        EXPECT_EQ(settings->group(), QString());
        if (row.logged != nullptr) {
            EXPECT_TRUE(log.contains(row.logged));
        }
        EXPECT_TRUE(log.contains("The record 'update-symlinks-desktop-zel-launcher/symlinks' in self-update.ini "
                                 "declares 5 entries but holds 0; it is read as empty."));
    }
}

} // namespace
} // namespace zel::updater_settings
