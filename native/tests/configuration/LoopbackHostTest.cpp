/*
 * Starts the updater and launcher loopback programs as processes of their own with a missing or
 * malformed port variable, and checks that each exits with InvalidParams after one line of error
 * text. The folder roots and the variable are built anew for each program and case and last until
 * the end of the loop body, so a case meets neither files nor a port left by another. The error
 * text goes to a file inside that folder, which is then searched for anything else the program
 * wrote.
 */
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
    // Directories are left out, so folders that hold no files count as nothing written.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

// A port is decimal digits only; whatever else the value holds is shown on the one line, escaped.
TEST(LoopbackHostTest, aLoopbackCopyWithoutAPortEndsBeforeItsStartUpWithOneLineNamingTheVariable)
{
    struct PortCase {
        const char* label;
        std::optional<std::string> value;
        // How the message shows the value: its control characters escaped.
        std::string shown;
    };
    // 65536 is one above the largest port. 4294967297 is 2^32 + 1, which a parse cut to 32 bits
    // would read as port 1, so it shows that the range is checked on the whole value.
    const std::vector<PortCase> cases = {
        {"missing", std::nullopt, "it is not set"},
        {"empty", "", "it is ''"},
        {"zero", "0", "it is '0'"},
        {"above 65535", "65536", "it is '65536'"},
        {"far above", "4294967297", "it is '4294967297'"},
        {"a name", "https", "it is 'https'"},
        {"signed", "+443", "it is '+443'"},
        {"in hexadecimal", "0x1bb", "it is '0x1bb'"},
        {"with a space", " 443", "it is ' 443'"},
        {"a host and a port", "localhost:443", "it is 'localhost:443'"},
        {"a line feed", "443\nA forged line", "it is '443\\nA forged line'"},
        {"other control characters", "\x1b[2J\t443\r", "it is '\\x1b[2J\\t443\\r'"},
    };
    for (const LoopbackProgram program : {LoopbackProgram::Updater, LoopbackProgram::Launcher}) {
        for (const PortCase& each : cases) {
            SCOPED_TRACE(test_support::loopbackProgramName(program) + ", " + each.label);
            const test_support::IsolatedFolderRoots roots;
            const test_support::ScopedEnvironmentVariable port(loopbackPortVariable, each.value);
            // The error file lies below the isolated folder, so it is the one entry that the file
            // list at the end has to allow.
            const std::string errors = roots.folder().filePath("errors");

            const test_support::ProgramExit exit = test_support::runProgram(
                test_support::loopbackProgramPath(program), {}, roots.folder().path(), errors);

            EXPECT_EQ(exit.code, fundamentals::toUnderlying(fundamentals::ReturnCode::InvalidParams));
            const std::string output = test_support::fileContent(errors);
            // Counting line feeds catches an unescaped value: "443\nA forged line" written as it
            // stands would give two.
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
            EXPECT_NE(output.find(loopbackPortVariable), std::string::npos) << output;
            // The full stop and line feed tie the shown value to the end of the line, so a message
            // that goes on after the value fails.
            EXPECT_NE(output.find(each.shown + ".\n"), std::string::npos) << output;
            // No log, crash report or setting: nothing of the start-up ran.
            EXPECT_EQ(filesBelow(roots.folder().path()), std::vector<std::string>{errors});
        }
    }
}

} // namespace
} // namespace zel::configuration::settings::internals
