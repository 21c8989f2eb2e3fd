/*
 * Tests how the environment type is read from a JSON file and how the settings keep it for the
 * whole process. The reader is called directly with a path and the type in force, which stays when
 * the file gives no usable type. The settings themselves are read once per process, so those tests
 * run in fresh processes, where no earlier test can have loaded them. Log lines are checked as
 * closely as results, since a fallback often returns the same type as a correct read.
 */
#include "zel/service_library/EnvironmentSettings.h"

#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zel::service_library {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::TemporaryFolder;

// One file content with the type in force before the read and the type expected after it. Where
// the two differ, the result must have come from the file; where they match, the log line tells a
// kept type from a read one.
struct TypeCase {
    const char* label;
    std::string content; // empty: no file
    EnvironmentType current;
    EnvironmentType expected;
    std::string expectedLine; // empty: nothing logged
};

TEST(EnvironmentTypeReader, readsTheTypeFromTheFile)
{
    // The code in an unknown type's message is the number of the type kept: 3 when Production was
    // in force, 0 when Test was. Names are compared with case, so "Production" is unknown although
    // "production" is valid. The "empty file" case holds a space because empty content here means
    // that no file is written.
    const std::vector<TypeCase> cases = {
        {"no file", "", EnvironmentType::Production, EnvironmentType::Production, ""},
        {"production", R"({"environmentType": "production"})", EnvironmentType::Test, EnvironmentType::Production, ""},
        {"preproduction", R"({"environmentType": "preproduction"})", EnvironmentType::Production,
            EnvironmentType::Preproduction, ""},
        {"development", R"({"environmentType": "development"})", EnvironmentType::Production,
            EnvironmentType::Development, ""},
        {"test", R"({"environmentType": "test"})", EnvironmentType::Production, EnvironmentType::Test, ""},
        {"empty text", R"({"environmentType": ""})", EnvironmentType::Test, EnvironmentType::Production, ""},
        {"capital letter", R"({"environmentType": "Production"})", EnvironmentType::Production,
            EnvironmentType::Production, "Unknown environment type: Production. Using default instead (code: 3)."},
        {"unknown keeps the type in force", R"({"environmentType": "staging"})", EnvironmentType::Test,
            EnvironmentType::Test, "Unknown environment type: staging. Using default instead (code: 0)."},
        {"a number is compared as text", R"({"environmentType": 2})", EnvironmentType::Production,
            EnvironmentType::Production, "Unknown environment type: 2. Using default instead (code: 3)."},
        {"null", R"({"environmentType": null})", EnvironmentType::Development, EnvironmentType::Development, ""},
        {"missing key", R"({"updatesEnabled": false, "softAssert": true})", EnvironmentType::Production,
            EnvironmentType::Production, ""},
        {"not JSON", "{environmentType", EnvironmentType::Production, EnvironmentType::Production,
            "Failed to initialise environment settings Exception: "},
        {"no root object", R"(["test"])", EnvironmentType::Production, EnvironmentType::Production,
            "Failed to initialise environment settings Exception: "},
        {"empty file", " ", EnvironmentType::Preproduction, EnvironmentType::Preproduction,
            "Failed to initialise environment settings Exception: "},
    };
    for (const TypeCase& each : cases) {
        SCOPED_TRACE(each.label);
        // A new folder for each case, so that no file from the case before is found.
        const TemporaryFolder folder;
        const std::string path = each.content.empty() ? folder.filePath("environment.json")
                                                      : folder.writeFile("environment.json", each.content);
        DefaultLoggerCapture capture;

        EXPECT_EQ(internals::readEnvironmentType(path, each.current), each.expected);

        const auto lines = capture.texts();
        if (each.expectedLine.empty()) {
            // The streamed text is evaluated only if the check fails, so front() is not called on
            // an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            // Must be an ASSERT: the next line calls front(), which needs at least one entry.
            ASSERT_EQ(lines.size(), 1U);
            // Searches within the line because the JSON failures go on after "Exception: " with
            // text the table does not fix.
            EXPECT_NE(lines.front().find(each.expectedLine), std::string::npos) << lines.front();
        }
    }
}

TEST(EnvironmentTypeReader, aFolderInPlaceOfTheFileCannotBeOpened)
{
    const TemporaryFolder folder;
    const std::string path = folder.filePath("environment.json");
    // The path exists but is a folder, so opening fails. Unlike a missing file, which is silent,
    // this is logged; the type in force stays either way.
    QDir().mkpath(QString::fromStdString(path));
    DefaultLoggerCapture capture;

    EXPECT_EQ(internals::readEnvironmentType(path, EnvironmentType::Production), EnvironmentType::Production);

    EXPECT_TRUE(capture.contains("Could not open storage file " + path + " for parsing."));
}

TEST(EnvironmentSettings, theFileInTheCommonFolderIsReadOnceForConcurrentFirstCallers)
{
    test_support::runInFreshProcess([] {
        const std::string path = std::string(std::getenv("ALLUSERSPROFILE")) + "/NIV.com/Vessa/environment.json";
        EXPECT_EQ(vessaEnvironmentFilePath(), path);
        // fopen creates the file but not the folders above it.
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        {
            std::FILE* file = std::fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            // The capital letter makes the type unknown on purpose. Each read of this file logs
            // one line, so counting those lines counts the reads.
            std::fputs(R"({"environmentType": "Development"})", file);
            std::fclose(file);
        }
        DefaultLoggerCapture capture;

        std::vector<std::thread> callers;
        for (int index = 0; index < 8; ++index) {
            // Eight threads may all ask for the settings before any read has finished; one of them
            // has to read while the others get its result.
            callers.emplace_back([] { environmentSettings(); });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        // The unknown text leaves Production in force, and this ninth request must not read the
        // file again either.
        EXPECT_EQ(environmentType(), EnvironmentType::Production);

        const auto lines = capture.texts();
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                [](const std::string& line) { return line.find("Unknown environment type") != std::string::npos; }),
            1);
    });
}

TEST(EnvironmentSettings, withoutTheFileTheTypeIsProductionAndNothingIsLogged)
{
    // In a process where the settings were already loaded, this would check a kept value instead
    // of the default.
    test_support::runInFreshProcess([] {
        DefaultLoggerCapture capture;
        EXPECT_EQ(environmentType(), EnvironmentType::Production);
        EXPECT_TRUE(capture.texts().empty());
    });
}

} // namespace
} // namespace zel::service_library
