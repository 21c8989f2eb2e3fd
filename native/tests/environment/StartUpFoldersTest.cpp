#include "zel/environment/StartUpFolders.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::environment {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnvironmentVariable;

// The common folder is judged by the path it names once "$HOME", "~" and other variables are
// expanded: a path that is not UTF-8 is refused however it is written. Each case runs in a new
// process, since the folders are named once per process.
TEST(StartUpFolders, theCommonFolderIsJudgedByItsExpandedPath)
{
    struct Case {
        const char* description;
        // The home folder's name, and ALLUSERSPROFILE with "{home}" standing for its path.
        std::string homeName;
        std::string common;
        bool refused;
    };
    const std::string latin1 = "caf\xe9";
    const std::vector<Case> cases{
        {"written out, not UTF-8", latin1, "{home}/common", true},
        {"through $HOME, not UTF-8", latin1, "$HOME/common", true},
        {"through ~/, not UTF-8", latin1, "~/common", true},
        {"through another variable, not UTF-8", latin1, "${ZEL_TEST_COMMON_BASE}/common", true},
        {"through $HOME, UTF-8", "caf\xc3\xa9", "$HOME/common", false},
        {"through ~/, UTF-8", "caf\xc3\xa9", "~/common", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        test_support::runInFreshProcess([&c] {
            // Beside the folder roots of this run, which the test support removes.
            const std::string home = (fs::path(std::getenv("ALLUSERSPROFILE")).parent_path() / c.homeName).string();
            std::string common = c.common;
            if (const auto at = common.find("{home}"); at != std::string::npos) {
                common.replace(at, 6, home);
            }
            const ScopedEnvironmentVariable homeVariable("HOME", home);
            const ScopedEnvironmentVariable base("ZEL_TEST_COMMON_BASE", home);
            const ScopedEnvironmentVariable commonVariable("ALLUSERSPROFILE", common);

            const auto problem = unusableStartUpFolder();
            if (!c.refused) {
                EXPECT_FALSE(problem.hasValue()) << problem.value();
                return;
            }
            ASSERT_TRUE(problem.hasValue());
            EXPECT_TRUE(problem.value().starts_with("The common application data folder cannot be used. "))
                << problem.value();
            // The expanded path, named as it is.
            EXPECT_NE(problem.value().find("The folder '" + home + "/common' is not UTF-8."), std::string::npos)
                << problem.value();
            EXPECT_FALSE(fs::exists(home)) << "nothing is made while the folders are looked at";
        });
    }
}

} // namespace
} // namespace zel::environment
