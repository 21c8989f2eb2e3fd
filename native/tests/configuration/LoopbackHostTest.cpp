#include "zel/configuration/internals/LoopbackHost.h"

#include "zel/fundamentals/ReturnCode.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zel::configuration::settings::internals {
namespace {

using test_support::LoopbackProgram;

// Every file below the folder.
std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

TEST(LoopbackHostTest, aLoopbackCopyWithoutAPortEndsBeforeItsStartUpWithOneLineNamingTheVariable)
{
    struct PortCase {
        const char* label;
        std::optional<std::string> value;
    };
    const std::vector<PortCase> cases = {
        {"missing", std::nullopt},
        {"empty", ""},
        {"zero", "0"},
        {"above 65535", "65536"},
        {"far above", "4294967297"},
        {"a name", "https"},
        {"signed", "+443"},
        {"a host and a port", "localhost:443"},
    };
    for (const LoopbackProgram program : {LoopbackProgram::Updater, LoopbackProgram::Launcher}) {
        for (const PortCase& each : cases) {
            SCOPED_TRACE(test_support::loopbackProgramName(program) + ", " + each.label);
            const test_support::IsolatedFolderRoots roots;
            const test_support::ScopedEnvironmentVariable port(loopbackPortVariable, each.value);
            const std::string errors = roots.folder().filePath("errors");

            const test_support::ProgramExit exit = test_support::runProgram(
                test_support::loopbackProgramPath(program), {}, roots.folder().path(), errors);

            EXPECT_EQ(exit.code, fundamentals::toUnderlying(fundamentals::ReturnCode::InvalidParams));
            const std::string output = test_support::fileContent(errors);
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
            EXPECT_NE(output.find(loopbackPortVariable), std::string::npos) << output;
            // No log, crash report or setting: nothing of the start-up ran.
            EXPECT_EQ(filesBelow(roots.folder().path()), std::vector<std::string>{errors});
        }
    }
}

} // namespace
} // namespace zel::configuration::settings::internals
