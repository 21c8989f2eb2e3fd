#include "zel/environment/StartUpFolders.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zel::environment {
namespace {

namespace fs = std::filesystem;

// Each variable is set to its value, with a leading "~/" standing for the test's own home folder,
// or unset when the value is null.
using Variables = std::vector<std::pair<const char*, const char*>>;

struct StartUpFolderCase {
    const char* name;
    Variables variables;
    // How the one line that names the unusable folder begins and ends; null when every folder
    // can be used.
    const char* begins;
    const char* ends;
};

class StartUpFoldersTest : public ::testing::TestWithParam<StartUpFolderCase> { };

void PrintTo(const StartUpFolderCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

// Everything below the folder of the test's home, folders and files alike.
std::set<fs::path> entriesBelow(const fs::path& folder)
{
    std::set<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries.insert(entry.path());
    }
    return entries;
}

void setVariables(const Variables& variables, const std::string& home)
{
    for (const auto& [name, value] : variables) {
        if (value == nullptr) {
            ::unsetenv(name);
            continue;
        }
        const std::string text = value;
        ::setenv(name, text.starts_with("~/") ? (home + text.substr(1)).c_str() : value, 1);
    }
}

// Each row runs in a fresh process: a folder, once named, is kept for the process.
TEST_P(StartUpFoldersTest, namesTheFirstFolderThatCannotBeUsedAndChangesNothing)
{
    const StartUpFolderCase& testCase = GetParam();
    test_support::runInFreshProcess([&testCase] {
        const std::string home = std::getenv("HOME");
        // Names that are not UTF-8, and a file where a folder is expected.
        fs::create_directories(home + "/caf\xe9");
        std::ofstream(home + "/a-file") << "not a folder";
        const fs::path roots = fs::path(home).parent_path();
        const auto before = entriesBelow(roots);
        setVariables(testCase.variables, home);

        const fundamentals::Optional<std::string> problem = unusableStartUpFolder();

        EXPECT_EQ(entriesBelow(roots), before) << "the check only names the folders";
        if (testCase.begins == nullptr) {
            EXPECT_FALSE(problem.hasValue()) << problem.value();
            // Named once, found again by every later call.
            EXPECT_NO_THROW((void)launcherDataDirectory());
            EXPECT_NO_THROW((void)launcherConfigDirectory());
            EXPECT_NO_THROW((void)service_library::vessaEnvironmentFilePath());
            return;
        }
        ASSERT_TRUE(problem.hasValue());
        EXPECT_TRUE(problem.value().starts_with(testCase.begins)) << problem.value();
        EXPECT_TRUE(problem.value().ends_with(testCase.ends)) << problem.value();
        EXPECT_EQ(problem.value().find('\n'), std::string::npos) << problem.value();
    });
}

constexpr const char* dataUnknown = "The launcher's data folder cannot be used. The local application data folder "
                                    "is unknown, so the launcher's data folder cannot be found.";

INSTANTIATE_TEST_SUITE_P(Environments, StartUpFoldersTest,
    ::testing::Values(StartUpFolderCase{"everyFolderUsable", {}, nullptr, nullptr},
        StartUpFolderCase{"noHomeButADataFolder", {{"HOME", nullptr}}, nullptr, nullptr},
        StartUpFolderCase{"aDataFolderThatIsAFileIsNamedAllTheSame", {{"XDG_DATA_HOME", "~/a-file"}}, nullptr, nullptr},
        StartUpFolderCase{
            "noHomeAndNoDataFolder", {{"HOME", nullptr}, {"XDG_DATA_HOME", nullptr}}, dataUnknown, dataUnknown},
        StartUpFolderCase{"noHomeAndARelativeDataFolder", {{"HOME", nullptr}, {"XDG_DATA_HOME", "relative/data"}},
            dataUnknown, dataUnknown},
        StartUpFolderCase{"aDataFolderThatIsNotUtf8", {{"XDG_DATA_HOME", "~/caf\xe9"}},
            "The launcher's data folder cannot be used. The local application data folder '",
            "' is not UTF-8, so the launcher's data folder cannot be named."},
        StartUpFolderCase{"aCommonFolderThatIsNotUtf8", {{"ALLUSERSPROFILE", "~/caf\xe9"}},
            "The common application data folder cannot be used. ", "' is not UTF-8."},
        StartUpFolderCase{"bothUnusableNamesTheDataFolder",
            {{"XDG_DATA_HOME", "~/caf\xe9"}, {"ALLUSERSPROFILE", "~/caf\xe9"}},
            "The launcher's data folder cannot be used.", "so the launcher's data folder cannot be named."}),
    [](const ::testing::TestParamInfo<StartUpFolderCase>& parameter) { return std::string(parameter.param.name); });

// The common folder is judged by the path it names once "$HOME", "~" and other variables are
// expanded: a path that is not UTF-8 is refused however it is written. Each case runs in a new
// process, since the folders are named once per process.
TEST(StartUpFolderExpansion, theCommonFolderIsJudgedByItsExpandedPath)
{
    using test_support::ScopedEnvironmentVariable;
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
