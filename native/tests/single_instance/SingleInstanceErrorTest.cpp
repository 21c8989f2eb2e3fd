#include "zel/single_instance/SingleInstanceError.h"

#include "zel/single_instance/GlobalMutex.h"
#include "zel/single_instance/SingleInstanceAddress.h"

#include "tests/support/common/OtherKindsOfFile.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zel::single_instance {
namespace {

namespace fs = std::filesystem;

// What the launcher reports of a guard that cannot be made; a message when something else came.
std::string reasonOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const GlobalMutexNotCreated& error) {
        return isHeldByAnother(error) ? "held by another" : notCreatedReason(error, {});
    } catch (const std::exception& error) {
        return std::string("another error: ") + error.what();
    }
    return "no error";
}

// The mutexes and the hand-over socket share the runtime folder: where it is no private folder,
// neither can be had, and both say so as a guard that cannot be made, naming the folder.
TEST(SingleInstanceErrorTest, aRuntimeFolderThatCannotBeUsedIsAGuardThatCannotBeMadeNamingTheFolder)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> prepare;
    };
    for (const Case& each : {Case{"a regular file", [](const fs::path& root) { std::ofstream(root / "zel") << "x"; }},
             Case{"a link to another folder", [](const fs::path& root) {
                      fs::create_directory(root / "elsewhere");
                      fs::create_directory_symlink(root / "elsewhere", root / "zel");
                  }}}) {
        SCOPED_TRACE(each.name);
        const test_support::TemporaryFolder root{test_support::TemporaryFolder::ForSockets{}};
        const test_support::ScopedEnvironmentVariable runtimeRoot("XDG_RUNTIME_DIR", root.path());
        each.prepare(root.path());
        const std::string expected = root.filePath("zel") + ": Not a directory";

        EXPECT_EQ(reasonOf([] { (void)singleInstanceHostUrl(); }), expected);
        EXPECT_EQ(reasonOf([] { (void)createGlobalMutex("Local\\ZEL_TEST_UNUSABLE_RUNTIME_FOLDER"); }), expected);
        EXPECT_FALSE(globalMutexExists("Local\\ZEL_TEST_UNUSABLE_RUNTIME_FOLDER"));
    }
}

// Where the runtime folder is usable but the hand-over socket cannot be made at its path, the guard
// cannot serve either, and says so naming the socket and the system's reason.
TEST(SingleInstanceErrorTest, aHandOverSocketThatCannotBeMadeIsAGuardThatCannotBeMadeNamingTheSocket)
{
    struct Case {
        const char* name;
        // Makes the runtime root under the folder given; answers it.
        std::function<fs::path(const fs::path& folder)> prepare;
        std::string reason;
    };
    const std::string failure = "Failed to enable remoting for the single instance server, error 6.";
    for (const Case& each : {
             // A local socket names at most 107 bytes: "/zel/ZelLauncherSingleInstance" after a root of 78.
             Case{"a path longer than a socket can name",
                 [](const fs::path& folder) {
                     const std::string name = folder.string() + "/";
                     const fs::path root = name + std::string(name.size() < 78 ? 78 - name.size() : 1, 'r');
                     fs::create_directories(root / "zel");
                     return root;
                 },
                 "File name too long"},
             Case{"a folder in its place",
                 [](const fs::path& folder) {
                     fs::create_directories(folder / "zel" / "ZelLauncherSingleInstance");
                     return folder;
                 },
                 "Is a directory"},
             Case{"a file in its place",
                 [](const fs::path& folder) {
                     fs::create_directories(folder / "zel");
                     std::ofstream(folder / "zel" / "ZelLauncherSingleInstance") << "x";
                     return folder;
                 },
                 "File exists"},
             // Nothing in the way: the failure's own words stand for the reason.
             Case{"a place where a socket can be made", [](const fs::path& folder) { return folder; }, failure},
         }) {
        SCOPED_TRACE(each.name);
        const test_support::TemporaryFolder folder{test_support::TemporaryFolder::ForSockets{}};
        const fs::path root = each.prepare(folder.path());
        const test_support::ScopedEnvironmentVariable runtimeRoot("XDG_RUNTIME_DIR", root.string());
        const QUrl address = singleInstanceHostUrl();
        const std::string socket = (root / "zel" / "ZelLauncherSingleInstance").string();
        ASSERT_EQ(address.path().toStdString(), socket);

        const HandOverSocketNotCreated error = handOverSocketNotCreated(address, failure);

        EXPECT_FALSE(isHeldByAnother(error));
        EXPECT_EQ(notCreatedReason(error, {}), socket + ": " + each.reason);
        EXPECT_EQ(error.message(), failure);
        // The probe leaves no socket behind.
        EXPECT_FALSE(fs::is_socket(socket));
    }
}

// Something that is not what belongs in a place of the guard (a named pipe where the mutex's file
// goes, a regular file where the socket goes) is never opened nor removed: the guard cannot be made,
// naming the place.
TEST(SingleInstanceErrorTest, anotherKindOfFileInAPlaceOfTheGuardIsAGuardThatCannotBeMadeNamingThePlace)
{
    const test_support::TemporaryFolder root{test_support::TemporaryFolder::ForSockets{}};
    const test_support::ScopedEnvironmentVariable runtimeRoot("XDG_RUNTIME_DIR", root.path());
    const std::string mutexName = "Local\\ZEL_TEST_PLACE_TAKEN";
    const std::string mutexFile = root.filePath("zel/ZEL_TEST_PLACE_TAKEN");
    const QUrl address = singleInstanceHostUrl();
    const std::string socket = root.filePath("zel/ZelLauncherSingleInstance");
    for (const test_support::OtherKindOfFile& kind : test_support::notRegularFiles()) {
        SCOPED_TRACE(kind.name);
        fs::remove(mutexFile);
        kind.make(mutexFile);
        const std::string before = test_support::whatIsAt(mutexFile);
        EXPECT_FALSE(globalMutexExists(mutexName));
        EXPECT_EQ(reasonOf([&mutexName] { (void)createGlobalMutex(mutexName); }),
            mutexFile + ": Could not lock global mutex '" + mutexName
                + "', because something that is not a regular file is in the place of its file.");
        EXPECT_EQ(test_support::whatIsAt(mutexFile), before);
    }
    const auto socketReason = [&address]() -> std::string {
        try {
            checkHandOverSocketPlace(address);
        } catch (const HandOverSocketNotCreated& error) {
            return notCreatedReason(error, {});
        }
        return "no error";
    };
    EXPECT_EQ(socketReason(), "no error");
    // What a launcher that was killed leaves: the next one's host replaces it.
    test_support::makeSocketFile(socket);
    EXPECT_EQ(socketReason(), "no error");
    for (const test_support::OtherKindOfFile& kind : test_support::notSockets()) {
        SCOPED_TRACE(kind.name);
        fs::remove(socket);
        kind.make(socket);
        EXPECT_EQ(
            socketReason(), socket + ": something that is not a local socket is in the place of the hand-over socket.");
        EXPECT_TRUE(fs::exists(socket));
    }
    fs::remove(socket);
    fs::create_directory(socket);
    EXPECT_EQ(socketReason(), socket + ": Is a directory");
}

TEST(SingleInstanceErrorTest, anInstanceThatDoesNotAnswerHoldsTheGuard)
{
    EXPECT_TRUE(isHeldByAnother(
        OtherInstanceNotResponding("Failed to connect to the other running instance, connection state 1.")));
    EXPECT_TRUE(isHeldByAnother(GlobalMutexHeld("held")));
    EXPECT_FALSE(isHeldByAnother(SingleInstanceError("plain")));
}

} // namespace
} // namespace zel::single_instance
