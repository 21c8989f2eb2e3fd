/*
 * Checks how a file is compared with the digest expected of it, and how digests of many files are
 * read ahead. A check answers whether the file is current, raises the caller's attempt counter on
 * a mismatch alone, and logs what it found. Digests read ahead come as a map from path to digest
 * that a later check can take in place of reading the file. The fixture holds the counter, so
 * attempts add up over the checks of one test.
 */
#include "zel/updater_shared/FileIntegrity.h"

#include "zel/fundamentals/FileDigests.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/TemporaryFolder.h"
#include "zel/logging/LoggerConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zel::updater_shared {
namespace {

using test_support::LogCapture;
using test_support::TemporaryFolder;

// The MD5 digest of the three letters "abc", in the lower case that the comparison needs.
constexpr char abcMd5[] = "900150983cd24fb0d6963f7d28e17f72";

bool logged(const LogCapture& capture, const std::string& text)
{
    const auto texts = capture.texts();
    return std::any_of(
        texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class FileIntegrityTest : public ::testing::Test {
protected:
    // The logger's configuration is shared by the whole process, so the destructor clears it again
    // for the tests that follow.
    FileIntegrityTest() { logging::setConfiguredLoggers({{"FileIntegrity", 8}}); }
    ~FileIntegrityTest() override { logging::setConfiguredLoggers({}); }

    TemporaryFolder m_folder;
    std::uint32_t m_attempts = 0;
};

TEST_F(FileIntegrityTest, matchingFileIsCurrentAndCountsNothing)
{
    const std::string path = m_folder.writeFile("file", "abc");
    const LogCapture capture{"Default"};

    EXPECT_TRUE(FileIntegrity::check(path, abcMd5, m_attempts, true));
    EXPECT_EQ(m_attempts, 0u);
    EXPECT_TRUE(logged(capture, "File up to date: " + path));
}

TEST_F(FileIntegrityTest, emptyFileMatchesTheDigestOfNothing)
{
    const std::string path = m_folder.writeFile("empty", "");

    // An empty file has a digest like any other and is not taken for a missing one.
    EXPECT_TRUE(FileIntegrity::check(path, "d41d8cd98f00b204e9800998ecf8427e", m_attempts, false));
}

TEST_F(FileIntegrityTest, mismatchCountsAnAttemptEachTime)
{
    const std::string path = m_folder.writeFile("file", "abd");
    const LogCapture capture{"Default"};

    EXPECT_FALSE(FileIntegrity::check(path, abcMd5, m_attempts, true));
    // The last argument is the one difference between the two calls. Both raise the counter, yet
    // only the first one's line reaches the "Default" logger, which is why "Download attempt 2."
    // is not found there.
    EXPECT_FALSE(FileIntegrity::check(path, abcMd5, m_attempts, false));
    EXPECT_EQ(m_attempts, 2u);
    EXPECT_TRUE(logged(capture, "File hash mismatch: " + path + ". Should be " + abcMd5 + " but was "));
    EXPECT_TRUE(logged(capture, "Download attempt 1."));
    EXPECT_FALSE(logged(capture, "Download attempt 2."));
}

TEST_F(FileIntegrityTest, uppercaseDigestNeverMatches)
{
    const std::string path = m_folder.writeFile("file", "abc");

    // Digests are compared as text, case included: the same value in capitals counts as a mismatch
    // and as an attempt.
    EXPECT_FALSE(FileIntegrity::check(path, "900150983CD24FB0D6963F7D28E17F72", m_attempts, false));
    EXPECT_EQ(m_attempts, 1u);
}

TEST_F(FileIntegrityTest, missingFileIsNotCurrentAndCountsNothing)
{
    const std::string path = m_folder.filePath("missing");
    const LogCapture capture{"FileIntegrity"};

    // The answer is false as for a mismatch, so a caller that has to tell the two apart needs the
    // counter, which stays at 0 here.
    EXPECT_FALSE(FileIntegrity::check(path, abcMd5, m_attempts, false));
    EXPECT_EQ(m_attempts, 0u);
    EXPECT_TRUE(logged(capture, "File does not exist at path: " + path));
}

TEST_F(FileIntegrityTest, folderInPlaceOfTheFileCannotBeHashed)
{
    const LogCapture capture{"Default"};

    // The path exists but has no content to hash, so the answer is false and no attempt is
    // counted.
    EXPECT_FALSE(FileIntegrity::check(m_folder.path(), abcMd5, m_attempts, true));
    EXPECT_EQ(m_attempts, 0u);
    EXPECT_TRUE(logged(capture, "Couldn't calculate hash for file " + m_folder.path() + "."));
}

TEST_F(FileIntegrityTest, digestsReadAheadCoverEveryReadableFileAndLeaveOutTheRest)
{
    // Enough files for several threads to share them.
    std::vector<std::string> paths;
    for (int index = 0; index < 100; ++index) {
        // Even numbers hold "abc" and odd ones nothing, so a digest stored under a neighbour's
        // path would be noticed.
        paths.push_back(m_folder.writeFile("file" + std::to_string(index), index % 2 == 0 ? "abc" : ""));
    }
    // Two paths without a digest: they must neither stop the others nor get an entry, so 102 paths
    // give 100 digests.
    paths.push_back(m_folder.filePath("missing"));
    paths.push_back(m_folder.path());

    struct Case {
        const char* name;
        KnownDigests known;
        std::string ofAbc;
        std::string ofNothing;
    };
    const Case cases[] = {
        {"MD5, the default", FileIntegrity::digestsOf(paths), abcMd5, "d41d8cd98f00b204e9800998ecf8427e"},
        {"SHA-256", FileIntegrity::digestsOf(paths, &fundamentals::sha256OfFile),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& digests : cases) {
        SCOPED_TRACE(digests.name);
        ASSERT_EQ(digests.known.size(), 100U) << "the missing file and the folder are left out";
        for (int index = 0; index < 100; ++index) {
            EXPECT_EQ(digests.known.at(paths[static_cast<std::size_t>(index)]),
                index % 2 == 0 ? digests.ofAbc : digests.ofNothing);
        }
    }
}

TEST_F(FileIntegrityTest, aKnownDigestStandsForTheFilesOwn)
{
    const std::string path = m_folder.writeFile("tool.dll", "stale");
    // The file holds "stale", whose digest differs, and still passes: the map's entry is believed
    // without a look at the content. A map made before a file changed would therefore hide the
    // change.
    EXPECT_TRUE(FileIntegrity::check(path, abcMd5, m_attempts, true, {{path, abcMd5}}));
    // This map has an entry for another path only, so the file itself is hashed, fails, and counts
    // the one attempt.
    EXPECT_FALSE(FileIntegrity::check(path, abcMd5, m_attempts, true, {{m_folder.filePath("other"), abcMd5}}));
    EXPECT_EQ(m_attempts, 1u);
}

} // namespace
} // namespace zel::updater_shared
