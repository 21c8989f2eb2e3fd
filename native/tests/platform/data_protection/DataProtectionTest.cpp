#include "platform/data_protection/DataProtection.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/HardLinkRefusal.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ProgramEntries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::data_protection {
namespace {

using zel::test_support::IsolatedFolderRoots;

mode_t modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Each test has a fresh local application data folder, and so no key until it seals something.
class DataProtectionTest : public ::testing::Test {
protected:
    IsolatedFolderRoots roots;
};

TEST_F(DataProtectionTest, sealedDataOpensAgainAndDoesNotShowThePlainBytes)
{
    const QByteArray secret("eyJhbGciOi.refresh.token-value");
    const Outcome sealed = protect(secret);
    ASSERT_TRUE(sealed.succeeded) << sealed.error;
    EXPECT_FALSE(sealed.data.contains(secret));
    EXPECT_EQ(sealed.data.size(), secret.size() + 12 + 16);
    // A fresh nonce each time.
    EXPECT_NE(protect(secret).data, sealed.data);

    const Outcome opened = unprotect(sealed.data);
    ASSERT_TRUE(opened.succeeded) << opened.error;
    EXPECT_EQ(opened.data, secret);

    const Outcome empty = unprotect(protect(QByteArray()).data);
    EXPECT_TRUE(empty.succeeded);
    EXPECT_TRUE(empty.data.isEmpty());
}

TEST_F(DataProtectionTest, theKeyIsMadeOnceInAPrivateFile)
{
    EXPECT_EQ(keyFilePath(), roots.root("XDG_DATA_HOME") + "/zel-data-protection/user.key");
    ASSERT_TRUE(protect("x").succeeded);
    EXPECT_EQ(modeOf(keyFilePath()), 0600u);
    EXPECT_EQ(modeOf(roots.root("XDG_DATA_HOME") + "/zel-data-protection"), 0700u);

    struct stat before { };
    ASSERT_EQ(::stat(keyFilePath().c_str(), &before), 0);
    ASSERT_TRUE(protect("y").succeeded);
    struct stat after { };
    ASSERT_EQ(::stat(keyFilePath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(DataProtectionTest, alteredDataOrAnotherKeyDoesNotOpen)
{
    const Outcome sealed = protect("token");
    ASSERT_TRUE(sealed.succeeded);

    for (const int position : {0, 12, sealed.data.size() - 1}) {
        QByteArray altered = sealed.data;
        altered[position] = static_cast<char>(altered[position] ^ 0x01);
        const Outcome opened = unprotect(altered);
        EXPECT_FALSE(opened.succeeded) << position;
        EXPECT_EQ(opened.error, "The protected data was altered or sealed with another key.");
    }
    EXPECT_FALSE(unprotect(sealed.data.left(27)).succeeded);

    // Another user's key, as far as this blob is concerned.
    ASSERT_EQ(std::remove(keyFilePath().c_str()), 0);
    ASSERT_TRUE(protect("other").succeeded);
    EXPECT_FALSE(unprotect(sealed.data).succeeded);
}

TEST_F(DataProtectionTest, withoutAKeyNothingOpensAndNoKeyIsMade)
{
    const Outcome opened = unprotect(QByteArray(40, 'a'));
    EXPECT_FALSE(opened.succeeded);
    EXPECT_EQ(opened.error, "There is no data-protection key.");
    struct stat status { };
    EXPECT_NE(::stat(keyFilePath().c_str(), &status), 0);
}

TEST_F(DataProtectionTest, aKeyFileOthersCanReadIsRefused)
{
    ASSERT_TRUE(protect("x").succeeded);
    ASSERT_EQ(::chmod(keyFilePath().c_str(), 0644), 0);
    const Outcome sealed = protect("y");
    EXPECT_FALSE(sealed.succeeded);
    EXPECT_EQ(sealed.error, "The key file is not a private file of this user.");
}

namespace fs = std::filesystem;

// What the file system refuses when the key is made: nothing, hard links (FAT, exFAT), or hard links
// and renames that keep an existing target (some network mounts).
const std::vector<std::string> fileSystemRefusals = {"nothing", "links", "links and keeping renames"};

bool refuseAsTheFileSystemDoes(const std::string& refusals)
{
    return refusals == "nothing"
        || (zel::test_support::refuseHardLinks()
            && (refusals == "links" || zel::test_support::refuseRenamesThatKeepTheTarget()));
}

// In a new run where the file system refuses what the first argument names: once the descriptor of
// the second (if any) reads its end, seals the third and writes the blob to the file of the fourth.
const zel::test_support::ProgramEntry sealInANewRun{
    "seal where the file system refuses", [](const zel::test_support::EntryArguments& arguments) {
        if (!refuseAsTheFileSystemDoes(arguments.at(0))) {
            return 125;
        }
        if (const int start = std::stoi(arguments.at(1)); start >= 0) {
            char ignored = 0;
            while (::read(start, &ignored, 1) > 0) { }
        }
        const Outcome sealed = protect(QByteArray::fromStdString(arguments.at(2)));
        if (!sealed.succeeded) {
            std::cerr << sealed.error << "\n";
            return 1;
        }
        std::ofstream(arguments.at(3), std::ios::binary) << sealed.data.toStdString();
        return 0;
    }};

QByteArray blobIn(const fs::path& file)
{
    return QByteArray::fromStdString(zel::test_support::fileContent(file));
}

// Only the key, and the lock where renames cannot keep the key's name: no temporary file is left.
std::string keyFolderEntries()
{
    return zel::test_support::folderEntries(fs::path(keyFilePath()).parent_path());
}

TEST_F(DataProtectionTest, theKeyIsMadeWhereTheFileSystemRefusesLinksAndOpensAtTheNextStart)
{
    for (const std::string& refusals : fileSystemRefusals) {
        SCOPED_TRACE(refusals);
        fs::remove_all(fs::path(keyFilePath()).parent_path());
        const fs::path blob = roots.folder().filePath("blob");
        const zel::test_support::EntryRun run = zel::test_support::runEntry(
            "seal where the file system refuses", {refusals, "-1", "secret", blob.string()});
        ASSERT_EQ(run.exitCode(), 0) << run.standardError;
        EXPECT_EQ(modeOf(keyFilePath()), 0600u);
        EXPECT_EQ(keyFolderEntries(), refusals == "links and keeping renames" ? "user.key, user.key.lock" : "user.key");

        const Outcome opened = unprotect(blobIn(blob));
        ASSERT_TRUE(opened.succeeded) << opened.error;
        EXPECT_EQ(opened.data, "secret");
    }
}

// Several new runs released at once by the end of one pipe, each making the key, many rounds: every
// blob opens with the one key that is left, whichever run made it.
TEST_F(DataProtectionTest, processesMakingTheKeyAtOnceEndWithOneKey)
{
    constexpr int runs = 6;
    for (const std::string& refusals : fileSystemRefusals) {
        SCOPED_TRACE(refusals);
        for (int round = 0; round < 5; ++round) {
            fs::remove_all(fs::path(keyFilePath()).parent_path());
            int start[2];
            ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
            ASSERT_EQ(::fcntl(start[0], F_SETFD, 0), 0);
            std::vector<pid_t> started;
            for (int run = 0; run < runs; ++run) {
                started.push_back(zel::test_support::startEntry("seal where the file system refuses",
                    {refusals, std::to_string(start[0]), "secret " + std::to_string(run),
                        roots.folder().filePath("blob-" + std::to_string(run))}));
            }
            ::close(start[0]);
            ::close(start[1]);
            for (std::size_t run = 0; run < started.size(); ++run) {
                ASSERT_NE(started[run], -1);
                const auto status = zel::test_support::waitForChild(started[run], "a run that makes the key");
                ASSERT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run;
            }
            for (int run = 0; run < runs; ++run) {
                const Outcome opened = unprotect(blobIn(roots.folder().filePath("blob-" + std::to_string(run))));
                ASSERT_TRUE(opened.succeeded) << "run " << run << ": " << opened.error;
                EXPECT_EQ(opened.data, QByteArray::fromStdString("secret " + std::to_string(run)));
            }
            EXPECT_EQ(
                keyFolderEntries(), refusals == "links and keeping renames" ? "user.key, user.key.lock" : "user.key");
        }
    }
}

} // namespace
} // namespace platform::data_protection
