/*
 * Pins how the JSON state file, the legacy version file and the in-progress marker are written,
 * and what they read as together. Most checks work on a temporary folder: the test puts files
 * there or calls a write, then reads state and version back. Failures are compared by their text,
 * which a helper turns into a plain string. The full-disk case runs its write as a separate
 * program entry, and the test judges it by standard error and by what is left in the folder.
 */
#include "zel/updater_shared/StateFiles.h"

#include "zel/error_handling/TracedError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::updater_shared {
namespace {

using fundamentals::Version;

const std::string downloadedJson = R"({"generation": 7, "state": "Downloaded", "version": "2.3.0.41"})";
const std::string inProgressJson = R"({"generation": 7, "state": "InProgress", "version": "2.3.0.41"})";

// A file that cannot be opened gives an empty text, so this alone does not tell a missing file
// from an empty one.
std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool exists(const file_system::Path& path)
{
    return QFile::exists(QString::fromStdString(path.text()));
}

// Returns the failure's text, so that one string comparison covers both its kind and its wording.
// A TracedError is asked for its message(), other standard exceptions for what(); a call that
// returns gives "no failure".
template <typename Call>
std::string failureOf(Call&& call)
{
    try {
        call();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

struct FolderCase {
    std::optional<std::string> json;
    std::optional<std::string> legacy;
    bool inProgress;
    std::string state;
    std::string versionInfo;
};

TEST(StateFiles, whatEachFolderContentReadsAs)
{
    const std::string noState = "Reading state from the version file failed.";
    const std::vector<FolderCase> cases{
        {downloadedJson, "2.0.0.0\n", false, "Downloaded", "2.3.0.41/7"},
        {inProgressJson, "2.0.0.0\n", true, "InProgress", "2.3.0.41/7"},
        {std::nullopt, std::nullopt, true, "InProgress", "Reading legacy version file failed."},
        {std::nullopt, "2.0.0.0\n", false, noState, "2.0.0.0/6"},
        {std::nullopt, std::nullopt, false, noState, "Reading legacy version file failed."},
        // A damaged state file does not hide the marker of a begun move.
        {"{ not json", "2.0.0.0\n", true, "InProgress", "Reading version file failed."},
        {"{ not json", "2.0.0.0\n", false, noState, "Reading version file failed."},
        {R"({"generation": 7, "state": 5, "version": "2.3.0.41"})", std::nullopt, true, "InProgress", "2.3.0.41/7"},
        {R"({"generation": 7, "state": "Staged", "version": "2.3.0.41"})", std::nullopt, false,
            "Unrecognized UpdateState value: Staged", "2.3.0.41/7"},
        {R"({"state": "Downloaded", "version": "2.3.0.41"})", std::nullopt, false, "Downloaded",
            "Failed to locate JSON field 'generation'. Version file: "
            "{\"state\":\"Downloaded\",\"version\":\"2.3.0.41\"}"},
        {R"({"generation": "seven", "state": 5, "version": "2.3.0.41"})", std::nullopt, false,
            "The value of the field 'state' cannot be converted to requested type string. Version file: "
            "{\"generation\":\"seven\",\"state\":5,\"version\":\"2.3.0.41\"}",
            "The value of the field 'generation' cannot be converted to requested type int. Version file: "
            "{\"generation\":\"seven\",\"state\":5,\"version\":\"2.3.0.41\"}"},
        {std::nullopt, "not a version\n", false, noState, "legacy-parse-error"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.json.value_or("-") + " | " + c.legacy.value_or("-") + (c.inProgress ? " | in progress" : ""));
        test_support::TemporaryFolder folder;
        if (c.json) {
            folder.writeFile("version.update.json", *c.json);
        }
        if (c.legacy) {
            folder.writeFile("version.update", *c.legacy);
        }
        if (c.inProgress) {
            folder.writeFile("version.update.in-progress", "0.0.0.0\n");
        }
        const StateFiles files(folder.path());
        // The state read is thrown as an exception's text, so a value and a failure both come out
        // of failureOf as a string to compare with the case.
        EXPECT_EQ(failureOf([&] { throw std::runtime_error(fmt::format("{}", files.readState())); }), c.state);
        const std::string versionInfo = failureOf([&] {
            const VersionInfo info = files.readVersionInfo();
            throw std::runtime_error(fmt::format("{}/{}", info.version, info.generation));
        });
        // This word in the table is no expected text but a switch: the message must then only
        // quote the file's content, and its full wording is left open.
        if (c.versionInfo == "legacy-parse-error") {
            EXPECT_NE(versionInfo.find("not a version"), std::string::npos) << versionInfo;
        } else {
            EXPECT_EQ(versionInfo, c.versionInfo);
        }
    }
}

TEST(StateFiles, aDownloadWritesBothRecordsIntoANewFolder)
{
    test_support::TemporaryFolder root;
    // The folder "download" is not created here, so the first write has to create it.
    const StateFiles files(root.filePath("download"));
    files.write(files.stateFile(), Version::parse("2.3.0.41"));
    files.writeLegacy(files.legacyStateFile(), Version::parse("2.0.0.0"));

    // The exact layout is pinned: sorted keys, five spaces of indent and no newline at the end,
    // whereas the legacy record does end in one.
    EXPECT_EQ(readText(files.stateFile().text()),
        "{\n     \"generation\": 7,\n     \"state\": \"Downloaded\",\n     \"version\": \"2.3.0.41\"\n}");
    EXPECT_EQ(readText(files.legacyStateFile().text()), "2.0.0.0\n");
    EXPECT_EQ(files.readState(), UpdateState::Downloaded);
    // The copy named ".new" that the legacy write goes through must not outlast a write that
    // succeeds.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(files.legacyStateFile().text() + ".new")));
}

TEST(StateFiles, aBegunMoveReadsAsInProgressEvenWithoutAJsonFile)
{
    test_support::TemporaryFolder folder;
    const StateFiles files(folder.path());
    // The marker is written before the missing JSON file is reported, so the call fails and the
    // move still counts as begun.
    EXPECT_EQ(failureOf([&] { files.createInProgress(); }), "Tried to set state in non-existent state file.");
    EXPECT_EQ(readText(files.inProgressFile().text()), "0.0.0.0\n");
    EXPECT_EQ(files.readState(), UpdateState::InProgress);

    files.write(files.stateFile(), Version::parse("2.3.0.41"));
    files.createInProgress();
    EXPECT_EQ(files.readState(), UpdateState::InProgress);
    // Setting the state rewrites the JSON record but must carry its version over.
    EXPECT_EQ(files.readVersionInfo().version, Version::parse("2.3.0.41"));

    files.deleteStateFiles();
    EXPECT_FALSE(exists(files.stateFile()));
    EXPECT_FALSE(exists(files.legacyStateFile()));
    // Deleting the state files leaves the marker, so a begun move can still be recognised.
    EXPECT_TRUE(exists(files.inProgressFile()));
    // Nothing is left to delete now; a second call must simply return.
    files.deleteStateFiles();
}

// In a new run, the legacy state file written in the folder given on a small file system with no
// page free, where its new copy is made but takes no byte; what the write said on standard error.
const test_support::ProgramEntry legacyWriteOnAFullDisk{
    "write the legacy state file on a full disk", [](const test_support::EntryArguments& arguments) {
        const std::string& folder = arguments.at(0);
        test_support::mountSmallFileSystem(folder, 0);
        // The capture has to exist before the write, or the lines logged during it would be
        // missed.
        const test_support::DefaultLoggerCapture log;
        const StateFiles files(folder);
        // The failure's text goes out first and the logged lines after it; the test searches both
        // in the one standard error.
        std::cerr << failureOf([&] { files.writeLegacy(files.legacyStateFile(), Version::parse("2.0.0.0")); }) << "\n";
        for (const std::string& line : test_support::logLines(log)) {
            std::cerr << line << "\n";
        }
        test_support::unmountSmallFileSystem(folder);
        return 0;
    }};

// The copy of a state file whose write fails goes, the system's reason is said, and the old file,
// which would name what is no longer staged, goes too.
TEST(StateFiles, aWriteThatFailsForWantOfSpaceSaysWhyAndLeavesNoCopy)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "this machine lets no process mount a file system";
    }
    test_support::TemporaryFolder folder;
    folder.writeFile("version.update", "1.0.0.0\n");
    const StateFiles files(folder.path());
    // The name must equal that of the entry above, and the folder's path arrives there as the
    // first argument.
    const test_support::EntryRun run
        = test_support::runEntry("write the legacy state file on a full disk", {folder.path()});
    // The entry returns 0 even though its write fails, so another code means that the setup broke,
    // not the write.
    ASSERT_EQ(run.exitCode(), 0) << run.standardError;
    EXPECT_NE(run.standardError.find("Writing legacy version file failed."), std::string::npos) << run.standardError;
    // The path ends in ".new", which shows that the copy ran out of space and not the record
    // itself.
    EXPECT_NE(run.standardError.find(
                  "Could not write to file '" + files.legacyStateFile().text() + ".new': No space left on device."),
        std::string::npos)
        << run.standardError;
    EXPECT_EQ(test_support::folderEntries(folder.path()), "");
}

TEST(StateFiles, theStateIsWrittenAsItsNameOnly)
{
    EXPECT_EQ(fmt::format("{}", UpdateState::InProgress), "InProgress");
    // The format string is wrapped as a runtime one, because a bad specification in a literal
    // could be refused while compiling instead of throwing here.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:n}"), UpdateState::Downloaded), fmt::format_error);
    // The value 2 has no name in UpdateState; the failure quotes the number instead of returning
    // an empty name.
    EXPECT_EQ(failureOf([] { (void)fundamentals::toValueName(static_cast<UpdateState>(2)); }),
        "Unrecognised conversion of the strong enumeration type UpdateState(2) to its weak type mapping.");
}

} // namespace
} // namespace zel::updater_shared
