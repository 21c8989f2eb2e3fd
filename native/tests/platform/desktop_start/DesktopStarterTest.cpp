/*
 * Checks that addresses reach an opener and that programs start detached from the caller. The
 * opener is either a lambda handed to the constructor or, for the system starter, a script named
 * xdg-open placed first on PATH. Started children report through files in a temporary folder,
 * which the tests poll for.
 */
#include "platform/desktop_start/DesktopStarter.h"

#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::desktop_start {
namespace {

TEST(DesktopStarterTest, anAddressReachesTheOpenerUnchanged)
{
    std::vector<std::string> opened;
    SystemDesktopStarter starter([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    const std::string address = "steam://run/123 & echo \"x\" ^& $(true)";

    const auto started = starter.startAddress(address);

    ASSERT_TRUE(started.hasValue());
    // An address start succeeds with a none value, whereas a started program's value is not none.
    EXPECT_TRUE(started.value().isNone());
    EXPECT_EQ(opened, std::vector<std::string>{address});
}

// Waits for the file that a started child writes last.
std::string readWhenWritten(const std::string& path)
{
    // Only existence is awaited, so a writer must make the file appear complete: the scripts here
    // write a .tmp name and rename it, or getline could read a half-written line.
    EXPECT_TRUE(zel::test_support::pollUntil([&path] { return std::filesystem::exists(path); })) << path;
    std::ifstream stream(path);
    std::string text;
    std::getline(stream, text);
    return text;
}

TEST(DesktopStarterTest, theSystemStarterHandsTheAddressToTheDesktopHandlerAsItsOnlyArgument)
{
    const zel::test_support::TemporaryFolder folder;
    const std::string output = folder.filePath("arguments.txt");
    // The script records its argument count before the first argument, so "1|" followed by the
    // address shows that nothing was split off.
    const std::string handler = folder.writeFile("bin/xdg-open",
        "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + output + ".tmp' && mv '" + output + ".tmp' '" + output + "'\n");
    std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
    // The system folders stay on PATH because the script itself needs mv.
    const zel::test_support::ScopedEnvironmentVariable path("PATH", folder.filePath("bin") + ":/usr/bin:/bin");
    const std::string address = "steam://run/123 & echo \"x\" $(true)";

    ASSERT_TRUE(systemDesktopStarter().startAddress(address).hasValue());
    EXPECT_EQ(readWhenWritten(output), "1|" + address);
}

TEST(DesktopStarterTest, anOpenerThatFailsOrThrowsGivesNothing)
{
    EXPECT_FALSE(SystemDesktopStarter([](const std::string&) { return false; }).startAddress("steam://x").hasValue());
    EXPECT_FALSE(SystemDesktopStarter([](const std::string&) -> bool { throw std::runtime_error("no desktop"); })
                     .startAddress("steam://x")
                     .hasValue());
    EXPECT_FALSE(SystemDesktopStarter(nullptr).startAddress("steam://x").hasValue());
}

TEST(DesktopStarterTest, aProgramStartsDetachedInItsFolderWithEachArgumentWhole)
{
    const zel::test_support::TemporaryFolder folder;
    SystemDesktopStarter starter(nullptr);

    // With sh -c, the first word after the script becomes $0, so "one & two" must arrive there as
    // one argument. The output names are relative, so the file lands in the folder only if the
    // working directory was set.
    const auto started = starter.startProgram("/bin/sh",
        {"-c", "printf '%s|%s' \"$0\" \"$(pwd)\" > out.tmp && mv out.tmp out.txt", "one & two"}, folder.path());

    ASSERT_TRUE(started.hasValue());
    EXPECT_FALSE(started.value().isNone());
    EXPECT_EQ(
        readWhenWritten(folder.filePath("out.txt")), "one & two|" + std::filesystem::canonical(folder.path()).string());
}

TEST(DesktopStarterTest, aProgramIsGivenNoDescriptorOfTheCallerBesidesItsStandardStreams)
{
    const zel::test_support::TemporaryFolder folder;
    const zel::test_support::InheritableDescriptors held;
    const std::string record = folder.filePath("descriptors");

    ASSERT_TRUE(SystemDesktopStarter(nullptr)
                    .startProgram(zel::test_support::descriptorListerProgram(), {record}, folder.path())
                    .hasValue());
    // One empty record: the lister ran once and found none of the inheritable descriptors held
    // above.
    EXPECT_EQ(zel::test_support::waitForDescriptorRecords(record), (std::vector<std::vector<std::string>>{{}}));
}

TEST(DesktopStarterTest, aProgramThatCannotStartGivesNothing)
{
    const zel::test_support::TemporaryFolder folder;
    EXPECT_FALSE(SystemDesktopStarter(nullptr).startProgram(folder.filePath("missing"), {}, folder.path()).hasValue());
}

} // namespace
} // namespace platform::desktop_start
