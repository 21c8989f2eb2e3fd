#include "zel/single_instance/SingleInstanceError.h"

#include "zel/single_instance/GlobalMutex.h"
#include "zel/single_instance/SingleInstanceAddress.h"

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
        const test_support::TemporaryFolder root;
        const test_support::ScopedEnvironmentVariable runtimeRoot("XDG_RUNTIME_DIR", root.path());
        each.prepare(root.path());
        const std::string expected = root.filePath("zel") + ": Not a directory";

        EXPECT_EQ(reasonOf([] { (void)singleInstanceHostUrl(); }), expected);
        EXPECT_EQ(reasonOf([] { (void)createGlobalMutex("Local\\ZEL_TEST_UNUSABLE_RUNTIME_FOLDER"); }), expected);
        EXPECT_FALSE(globalMutexExists("Local\\ZEL_TEST_UNUSABLE_RUNTIME_FOLDER"));
    }
}

} // namespace
} // namespace zel::single_instance
