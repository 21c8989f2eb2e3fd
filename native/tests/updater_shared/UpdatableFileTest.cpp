/*
 * Checks how a file's state is decided from its installed and its downloaded copy, and when their
 * digests may be reused instead of read again. Each test places copies in a temporary folder, may
 * collect digests with noteWrittenCopy or readDigestsAhead, and then lets checkIntegrity set the
 * state, count failures and delete a stale download. The digests must be collected after the
 * copies are in place and before the check that uses them.
 */
#include "zel/updater_shared/UpdatableFile.h"

#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace zel::updater_shared {
namespace {

using test_support::TemporaryFolder;
using State = UpdatableFile::State;

// The MD5 of the three characters "abc", which is what a current copy contains in these tests.
constexpr char abcFileMd5[] = "900150983cd24fb0d6963f7d28e17f72";

// Which copies exist and whether each holds the manifest's contents.
enum class Copy { Missing, Current, Stale };

// The two copies are the setup; the remaining fields are what one check must leave behind.
// downloadedKept is also false when there was no download to keep.
struct IntegrityCase {
    const char* name;
    Copy installed;
    Copy downloaded;
    State state;
    bool downloadedKept;
    // Counts stale downloads only: a stale installed copy beside a current download leaves it at
    // 0.
    std::uint32_t failureCount;
};

class UpdatableFileTest : public ::testing::TestWithParam<IntegrityCase> { };

void place(const TemporaryFolder& folder, const std::string& relative, Copy copy)
{
    if (copy != Copy::Missing) {
        (void)folder.writeFile(relative, copy == Copy::Current ? "abc" : "stale");
    }
}

TEST_P(UpdatableFileTest, stateFollowsTheInstalledAndTheDownloadedCopy)
{
    const IntegrityCase& testCase = GetParam();
    // The same results are expected whether the check gets no digests, gets them read ahead, or
    // gets them after the written copy was noted.
    enum class Digests { ReadByTheCheck, ReadAhead, OfTheWrittenCopy };
    // The copies lie at "bin/tool.dll" however the manifest writes its separators.
    for (const Digests digests : {Digests::ReadByTheCheck, Digests::ReadAhead, Digests::OfTheWrittenCopy}) {
        for (const std::string written : {"bin/tool.dll", "bin\\tool.dll", "bin//tool.dll"}) {
            SCOPED_TRACE(static_cast<int>(digests));
            SCOPED_TRACE(written);
            // A new folder for each combination, because the check may delete the download that
            // the next one needs.
            const TemporaryFolder folder;
            const std::string relative = "bin/tool.dll";
            place(folder, "install/" + relative, testCase.installed);
            place(folder, "download/" + relative, testCase.downloaded);
            auto file = std::make_shared<UpdatableFile>(written, "tool.dll.zip", 3, "", abcFileMd5);
            if (digests == Digests::OfTheWrittenCopy) {
                file->noteWrittenCopy(folder.filePath("download"));
                // Noting a copy that is not there is allowed and leaves no digests.
                EXPECT_EQ(file->writtenCopy().has_value(), testCase.downloaded != Copy::Missing);
            }
            // A noted copy also goes through readDigestsAhead; only the first way passes an empty
            // set, which leaves the reading to the check.
            const KnownDigests known = digests != Digests::ReadByTheCheck
                ? UpdatableFile::readDigestsAhead({file}, folder.filePath("install"), folder.filePath("download"))
                : KnownDigests{};

            file->checkIntegrity(folder.filePath("install"), folder.filePath("download"), known);

            EXPECT_EQ(file->state, testCase.state);
            EXPECT_EQ(std::filesystem::exists(folder.filePath("download/" + relative)), testCase.downloadedKept);
            EXPECT_EQ(file->failureCount, testCase.failureCount);
            // The check never deletes an installed copy, not even a stale one.
            EXPECT_TRUE(
                testCase.installed == Copy::Missing || std::filesystem::exists(folder.filePath("install/" + relative)));
            EXPECT_TRUE(!file->writtenCopy().has_value() || testCase.downloadedKept)
                << "a deleted copy keeps no digests";
        }
    }
}

// A current installed copy gives UpToDate whatever the download is; otherwise a current download
// gives Downloaded, and anything else NeedsDownload. The download is judged in any case: beside a
// current installed copy a stale one is still deleted and counted, a current one kept. The names
// become parts of test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Copies, UpdatableFileTest,
    ::testing::Values(IntegrityCase{"nothingAnywhere", Copy::Missing, Copy::Missing, State::NeedsDownload, false, 0},
        IntegrityCase{"onlyCurrentDownload", Copy::Missing, Copy::Current, State::Downloaded, true, 0},
        IntegrityCase{"staleDownloadIsDeleted", Copy::Missing, Copy::Stale, State::NeedsDownload, false, 1},
        IntegrityCase{"staleInstalledCurrentDownload", Copy::Stale, Copy::Current, State::Downloaded, true, 0},
        IntegrityCase{"bothStale", Copy::Stale, Copy::Stale, State::NeedsDownload, false, 1},
        IntegrityCase{"installedCurrent", Copy::Current, Copy::Missing, State::UpToDate, false, 0},
        IntegrityCase{"installedCurrentStaleDownload", Copy::Current, Copy::Stale, State::UpToDate, false, 1},
        IntegrityCase{"bothCurrentKeepsTheDownload", Copy::Current, Copy::Current, State::UpToDate, true, 0}),
    [](const ::testing::TestParamInfo<IntegrityCase>& parameter) { return std::string(parameter.param.name); });

TEST(UpdatableFileCheckTest, newFileIsUncheckedAndRepeatedMismatchesAddUp)
{
    const TemporaryFolder folder;
    UpdatableFile file("tool.dll", "tool.dll.zip", 3, "", abcFileMd5);
    EXPECT_EQ(file.state, State::Unchecked);
    EXPECT_EQ(file.failureCount, 0u);

    // The damaged copy is written again in each round because the check before has deleted it. The
    // object stays the same, so its count goes from 0 to 3.
    for (int round = 0; round < 3; ++round) {
        (void)folder.writeFile("download/tool.dll", "damaged");
        file.checkIntegrity(folder.filePath("install"), folder.filePath("download"));
    }

    EXPECT_EQ(file.state, State::NeedsDownload);
    EXPECT_EQ(file.failureCount, 3u);
}

// A copy's digests stand for it only while it is there: a file put in its place later is read.
TEST(UpdatableFileCheckTest, theDigestsOfAWrittenCopyGoWithTheCopy)
{
    const TemporaryFolder folder;
    auto file = std::make_shared<UpdatableFile>("tool.dll", "tool.dll.zip", 3, "", abcFileMd5);
    (void)folder.writeFile("download/tool.dll", "abc");
    // The copy has to be in place already, since its digests are taken from what lies in the
    // folder now.
    file->noteWrittenCopy(folder.filePath("download"));
    ASSERT_TRUE(file->writtenCopy().has_value());
    EXPECT_EQ(file->writtenCopy()->path, folder.filePath("download/tool.dll"));
    EXPECT_EQ(file->writtenCopy()->md5, abcFileMd5);
    EXPECT_EQ(file->writtenCopy()->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Noted stale, then deleted as stale by its check.
    (void)folder.writeFile("download/tool.dll", "stale");
    // Noting again replaces the digests of "abc" with those of "stale".
    file->noteWrittenCopy(folder.filePath("download"));
    file->checkIntegrity(folder.filePath("install"), folder.filePath("download"),
        UpdatableFile::readDigestsAhead({file}, folder.filePath("install"), folder.filePath("download")));
    EXPECT_EQ(file->state, State::NeedsDownload);
    EXPECT_FALSE(file->writtenCopy().has_value());

    (void)folder.writeFile("download/tool.dll", "abc");
    // The new file has not been noted. If the digests of the deleted copy were still used, this
    // current file would be judged stale.
    file->checkIntegrity(folder.filePath("install"), folder.filePath("download"),
        UpdatableFile::readDigestsAhead({file}, folder.filePath("install"), folder.filePath("download")));
    EXPECT_EQ(file->state, State::Downloaded);

    // Another folder's copy has digests of its own.
    file->noteWrittenCopy(folder.filePath("download"));
    (void)folder.writeFile("prefetch/tool.dll", "stale");
    const KnownDigests elsewhere
        = UpdatableFile::readDigestsAhead({file}, folder.filePath("install"), folder.filePath("prefetch"));
    // The file and its relative path are the same, so digests kept without regard to the folder
    // would wrongly give that of "abc" here.
    EXPECT_NE(elsewhere.at(folder.filePath("prefetch/tool.dll")), abcFileMd5);
}

// The verification after the downloads takes the installed copies' digests that the preparation
// read: an installed copy is not read again, a downloaded one always is.
TEST(UpdatableFileCheckTest, anInstalledCopyReadEarlierIsNotReadAgain)
{
    const TemporaryFolder folder;
    auto file = std::make_shared<UpdatableFile>("tool.dll", "tool.dll.zip", 3, "", abcFileMd5);
    (void)folder.writeFile("install/tool.dll", "stale");
    // Holds the digest of the stale installed copy, which the later call takes over.
    const KnownDigests prepared
        = UpdatableFile::readDigestsAhead({file}, folder.filePath("install"), folder.filePath("download"));
    file->checkIntegrity(folder.filePath("install"), folder.filePath("download"), prepared);
    ASSERT_EQ(file->state, State::NeedsDownload);

    // Both copies current now; only the downloaded one is read again.
    (void)folder.writeFile("install/tool.dll", "abc");
    (void)folder.writeFile("download/tool.dll", "abc");
    // Passing the earlier digests spares a second read of the installed copy. A change to it in
    // between is therefore not noticed.
    const KnownDigests known
        = UpdatableFile::readDigestsAhead({file}, folder.filePath("install"), folder.filePath("download"), prepared);
    // The installed file holds "abc" by now, so equal digests prove that it was not read again.
    EXPECT_EQ(known.at(folder.filePath("install/tool.dll")), prepared.at(folder.filePath("install/tool.dll")));
    EXPECT_EQ(known.at(folder.filePath("download/tool.dll")), abcFileMd5);
    file->checkIntegrity(folder.filePath("install"), folder.filePath("download"), known);
    // A second read of the installed copy would have given UpToDate; with its old digest it still
    // counts as stale, and the download decides.
    EXPECT_EQ(file->state, State::Downloaded);
}

} // namespace
} // namespace zel::updater_shared
