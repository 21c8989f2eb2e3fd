/*
 * Runs the opener functions against a shell script named xdg-open that the fixture puts at the
 * front of PATH, so no real desktop program is started. A test installs the script with a chosen
 * ending, calls an opener and checks its answer. Several then read the file in which the script
 * recorded its arguments. Path openings are checked straight after the call, while address
 * openings are polled for, because their handler may still be running. The last two tests turn the
 * script into a helper program that reports the descriptors or the descriptor limit it inherited.
 */
#include "platform/shell/ShellOpener.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/inherited_descriptors/OpenDescriptors.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace platform::shell {
namespace {

using namespace std::chrono_literals;
using zel::test_support::TemporaryFolder;

// Puts a stand-in desktop handler first on the search path: a script that records the argument
// it was given and then behaves as the test says.
class ShellOpenerTest : public ::testing::Test {
protected:
    void installHandler(const std::string& behaviour) const
    {
        // The record is written before the behaviour runs, so it exists even when the handler then
        // sleeps or replaces itself with exec. The single > truncates the file, so a second run
        // replaces the first record.
        const std::string script = folder.writeFile(
            "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + recordPath() + "'\n" + behaviour + "\n");
        // Without the execute bit the search along PATH could not start the script.
        QFile::setPermissions(
            QString::fromStdString(script), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    [[nodiscard]] std::string recordPath() const { return folder.filePath("record"); }
    [[nodiscard]] std::string recorded() const
    {
        // A missing record reads as an empty string, which equals none of the expected texts.
        std::ifstream file(recordPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Must stay declared above m_searchPath, whose initialiser uses the folder's path. Members are
    // destroyed in reverse, so the folder also outlives that object.
    TemporaryFolder folder;

private:
    static std::string searchPath()
    {
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        const char* path = std::getenv("PATH");
        return path ? path : "";
    }

    // The former search path stays behind the folder because the script itself needs it, for
    // example to find sleep.
    zel::test_support::ScopedEnvironmentVariable m_searchPath{"PATH", folder.path() + ":" + searchPath()};
};

TEST_F(ShellOpenerTest, theHandlersAnswerDecides)
{
    installHandler("exit 0");
    EXPECT_TRUE(openWithDefaultHandler("/srv/goodies/readme.txt"));
    EXPECT_EQ(recorded(), "1\n/srv/goodies/readme.txt\n");

    // Installing again overwrites the script, so the same call now meets a failing handler.
    installHandler("exit 2");
    EXPECT_FALSE(openWithDefaultHandler("/srv/goodies/missing.txt"));
}

TEST_F(ShellOpenerTest, pathsReachTheHandlerAbsoluteAndWhole)
{
    installHandler("exit 0");
    // A relative name that looks like an option must arrive behind the working folder, where its
    // leading dashes no longer come first.
    ASSERT_TRUE(openWithDefaultHandler("--version"));
    // Given null and size 0, getcwd allocates the buffer itself, so it is released with free.
    char* workingFolder = ::getcwd(nullptr, 0);
    EXPECT_EQ(recorded(), "1\n" + std::string(workingFolder) + "/--version\n");
    std::free(workingFolder);

    // Spaces, quotes, $HOME and the semicolon would be split or expanded if a shell read the path.
    // The recorded count of 1 shows that it stayed one argument.
    ASSERT_TRUE(openWithDefaultHandler("/srv/a folder/with 'quotes' $HOME; and more"));
    EXPECT_EQ(recorded(), "1\n/srv/a folder/with 'quotes' $HOME; and more\n");
}

TEST_F(ShellOpenerTest, aHandlerThatStaysInTheForegroundCountsAsOpened)
{
    installHandler("sleep 2");
    // The wait of 100 ms ends long before the 2 s sleep, so there is no exit code yet and the
    // answer must still be true.
    EXPECT_TRUE(openWithDefaultHandler("/srv/goodies", 100ms));
}

TEST_F(ShellOpenerTest, noHandlerOrNoPathMeansNotOpened)
{
    // Replaces the whole search path, not just the fixture's folder, so an xdg-open installed on
    // the machine is not found either.
    const zel::test_support::ScopedEnvironmentVariable nowhere("PATH", folder.filePath("nothing-here"));
    EXPECT_FALSE(openWithDefaultHandler("/srv/goodies"));
    installHandler("exit 0");
    EXPECT_FALSE(openWithDefaultHandler(""));
}

// The handler is not waited for, so the test waits for its record.
std::string awaitRecord(const std::string& path)
{
    std::string record;
    // A poll may catch the file half written, so it goes on until there are two newlines. For
    // "1\nab\n" the first is at 1 and the second, searched from 2, at 4. With no newline, npos + 1
    // wraps to 0 and the second search fails as well.
    const bool complete = zel::test_support::pollUntil([&] {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        record = text.str();
        // Its two lines: the count of arguments and the first one.
        return record.find('\n', record.find('\n') + 1) != std::string::npos;
    });
    // After a timeout a partial record is dropped, so the caller compares against an empty string.
    return complete ? record : std::string();
}

TEST_F(ShellOpenerTest, anAddressReachesTheHandlerWholeWithoutWaitingForIt)
{
    installHandler("sleep 2");
    const std::string address = "https://example.com/a page?x=1&y='$HOME';z";
    EXPECT_TRUE(openAddressWithDefaultHandler(address));
    EXPECT_EQ(awaitRecord(recordPath()), "1\n" + address + "\n");
}

TEST_F(ShellOpenerTest, anAddressThatLooksLikeAnOptionOrNoHandlerIsNotOpened)
{
    // This handler would report success, so a false answer to the next two calls comes from the
    // opener itself.
    installHandler("exit 0");
    EXPECT_FALSE(openAddressWithDefaultHandler(""));
    EXPECT_FALSE(openAddressWithDefaultHandler("--manual"));
    ::setenv("PATH", folder.filePath("nothing-here").c_str(), 1);
    EXPECT_FALSE(openAddressWithDefaultHandler("https://example.com/"));
}

TEST_F(ShellOpenerTest, theHandlerIsGivenNoDescriptorOfTheCallerBesidesItsStandardStreams)
{
    using zel::test_support::descriptorRecords;
    // Has to live until both openings are done, so that there is something the handler could
    // inherit.
    const zel::test_support::InheritableDescriptors held;
    // The handler hands its argument, taken as a record path, to the lister it becomes.
    installHandler("exec '" + zel::test_support::descriptorListerProgram() + "' \"$1\"");
    // One record with nothing in it, which differs from no records at all: the lister must have
    // run and found nothing.
    const std::vector<std::vector<std::string>> none{{}};

    const std::string fileRecord = folder.filePath("opened-file");
    ASSERT_TRUE(openWithDefaultHandler(fileRecord));
    EXPECT_EQ(descriptorRecords(fileRecord), none);

    const std::string addressRecord = folder.filePath("opened-address");
    ASSERT_TRUE(openAddressWithDefaultHandler(addressRecord));
    EXPECT_EQ(zel::test_support::waitForDescriptorRecords(addressRecord), none);
}

// Started with a soft descriptor limit below the hard one, this process raises it as the programs
// do; the handler gets the lower one back.
TEST_F(ShellOpenerTest, theHandlerGetsTheSoftDescriptorLimitThisProcessWasStartedWith)
{
    installHandler("exec '" + zel::test_support::descriptorListerProgram() + "' \"$1\"");
    // The limit belongs to the whole process, so it is changed in a separate one and the other
    // tests keep theirs.
    zel::test_support::runInFreshProcess([this] {
        using zel::test_support::softDescriptorLimitRecords;
        const std::string started
            = std::to_string(zel::test_support::startAsTheProgramsWithALowerSoftDescriptorLimit());
        const std::string limitRecord = folder.filePath("limit");
        // The handler inherits this variable, which tells the lister where to write the limit.
        const zel::test_support::ScopedEnvironmentVariable recorded(
            zel::test_support::descriptorLimitRecordVariable, limitRecord);

        ASSERT_TRUE(openWithDefaultHandler(folder.filePath("opened-file")));
        EXPECT_EQ(softDescriptorLimitRecords(limitRecord), std::vector<std::string>{started});
        ASSERT_TRUE(openAddressWithDefaultHandler(folder.filePath("opened-address")));
        // Both openings add to the same file, so the second check expects two equal entries.
        EXPECT_EQ(zel::test_support::waitForSoftDescriptorLimitRecords(limitRecord, 2),
            (std::vector<std::string>{started, started}));
    });
}

} // namespace
} // namespace platform::shell
