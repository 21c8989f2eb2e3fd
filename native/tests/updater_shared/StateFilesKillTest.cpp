/*
 * Checks that a state write cut short by a kill leaves a whole record on disk. Three named entries
 * hold the writes, and the test names the same three in its table. For each row it hands the
 * harness a way to rebuild the folder, the entry's name with the folder as argument, and a check
 * that reads back what is on disk. Table names and entry names must therefore stay equal.
 */
#include "zel/updater_shared/StateFiles.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace zel::updater_shared {
namespace {

using fundamentals::Version;

const std::string oldJson = R"({"generation": 7, "state": "Downloaded", "version": "4.2.0.0"})";

// A write of the state files, in the traced child, in the download folder given.
test_support::KillOperationEntry::Make stateWrite(std::function<void(const StateFiles&)> write)
{
    return [write](const test_support::EntryArguments& folder) {
        // The StateFiles is built before the write itself is returned, so the returned function
        // holds nothing but the write.
        return [write, files = StateFiles(folder.at(0))] { write(files); };
    };
}

const test_support::KillOperationEntry killedStateWrite{"write", stateWrite([](const StateFiles& files) {
                                                            files.write(files.stateFile(), Version{4, 3, 0, 0});
                                                        })};
const test_support::KillOperationEntry killedLegacyWrite{
    "writeLegacy", stateWrite([](const StateFiles& files) {
        files.writeLegacy(files.legacyStateFile(), Version{2, 1, 0, 0});
    })};
const test_support::KillOperationEntry killedInProgress{
    "createInProgress", stateWrite([](const StateFiles& files) { files.createInProgress(); })};

// Every kill point of each state write leaves the record it replaces or the new one, never a
// torn file.
TEST(StateFilesKillTest, aKillDuringAStateWriteLeavesTheOldOrTheNewRecord)
{
    const test_support::TemporaryFolder folder;
    const std::string directory = folder.filePath("download");
    const StateFiles files(directory);

    // Rebuilds the folder from nothing, so no marker or half-made copy of a killed run stays in
    // it. Each stream is a temporary that closes, and so flushes, at the end of its statement.
    const auto prepare = [&] {
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        std::ofstream(files.stateFile().text()) << oldJson;
        std::ofstream(files.legacyStateFile().text()) << "2.0.0.0\n";
    };

    const struct {
        const char* name;
        std::function<void(const test_support::KillRun&)> check;
    } writes[] = {
        {"write",
            [&](const test_support::KillRun& run) {
                const auto version = files.readVersionInfo().version;
                EXPECT_TRUE(version == (Version{4, 2, 0, 0}) || version == (Version{4, 3, 0, 0}));
                // Both the old and the new record say Downloaded, so the state must hold wherever
                // the kill falls.
                EXPECT_EQ(files.readState(), UpdateState::Downloaded);
                if (run.completed()) {
                    EXPECT_EQ(version, (Version{4, 3, 0, 0}));
                }
            }},
        {"writeLegacy",
            [&](const test_support::KillRun& run) {
                const std::string text = test_support::fileContent(files.legacyStateFile().text());
                // The whole text is compared, newline included, so a record cut to "2.1.0." fails.
                EXPECT_TRUE(text == "2.0.0.0\n" || text == "2.1.0.0\n") << text;
                if (run.completed()) {
                    EXPECT_EQ(text, "2.1.0.0\n");
                }
            }},
        {"createInProgress",
            [&](const test_support::KillRun& run) {
                // The record stays readable whichever state it holds, and the version is kept.
                const UpdateState state = files.readState();
                EXPECT_EQ(files.readVersionInfo().version, (Version{4, 2, 0, 0}));
                // A kill before the marker is made leaves none, which is allowed; a marker that
                // exists must be complete.
                if (std::filesystem::exists(files.inProgressFile().text())) {
                    EXPECT_EQ(test_support::fileContent(files.inProgressFile().text()), "0.0.0.0\n");
                }
                if (run.completed()) {
                    EXPECT_EQ(state, UpdateState::InProgress);
                }
            }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        const std::size_t killed
            = test_support::killAtEachSystemCall({prepare, {write.name, {directory}}, write.check});
        // Without this, a harness that killed nothing would let the checks pass on finished writes
        // alone.
        EXPECT_GT(killed, 1U);
    }
}

} // namespace
} // namespace zel::updater_shared
