// The game's version from the version resource of an executable that the test builds.

#include "zel/game_handling/GameVersionDetection.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/PeImageBuilder.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::game_handling {
namespace {

namespace pe = test_support::pe_image;

// The test runs in three stages whose order matters: successful reads first, then a game that is
// not looked at, then reads that fail.
TEST(GameVersionTest, theVersionComesFromTheExecutablesVersionResource)
{
    test_support::TemporaryFolder folder;
    // Built from an iterator pair, the string keeps the zero bytes inside the image, where a C
    // string would end at the first.
    const auto write = [&folder](const std::string& name, const pe::Bytes& bytes) {
        return folder.writeFile(name, std::string(bytes.begin(), bytes.end()));
    };
    const std::string versioned
        = write("Vantor3104.exe", pe::buildImage(pe::standardVersionInfo(u"3.1.4.2604"), true).bytes);
    const std::string bare = write("bare.exe", pe::buildImage(pe::ImageOptions{true, false, {}}).bytes);
    // The capture has to exist before the first detection, since the checks below look for lines
    // logged by these calls.
    test_support::DefaultLoggerCapture log;

    EXPECT_EQ(
        detectGameVersion(versioned, environment::game_ids::vantor3104), GameVersion(QStringLiteral("3.1.4.2604")));
    // The same file is read for another game: the file's name need not match the game id, which
    // appears in the log line instead.
    EXPECT_EQ(detectGameVersion(versioned, environment::game_ids::grimoval3).text(), "3.1.4.2604");
    EXPECT_TRUE(log.contains("Detected grimoval3 version 3.1.4.2604."));

    // Other games are not looked at: even a missing file gives no error.
    EXPECT_FALSE(detectGameVersion(folder.filePath("absent.exe"), environment::game_ids::tallis).hasValue());
    EXPECT_TRUE(log.contains("Version detection is not supported for 'tallis', returning null."));
    // The loop below does log such a line, so this check has to come before it.
    EXPECT_FALSE(log.contains("Failed to read"));

    // A file without a version and a missing file both end in an empty result, not in an
    // exception.
    for (const std::string& path : {bare, folder.filePath("absent.exe")}) {
        EXPECT_FALSE(detectGameVersion(path, environment::game_ids::vantor3104).hasValue()) << path;
    }
    EXPECT_TRUE(log.contains("Failed to read vantor3104 version: "));

    // The minimum is compared as whole text, with the suffix after its four numbers.
    EXPECT_EQ(minimumGameVersion(environment::game_ids::grimoval3).text(), "4.0.0.101540(Build Machine)");
    EXPECT_FALSE(minimumGameVersion(environment::game_ids::vantor3104).hasValue());
}

} // namespace
} // namespace zel::game_handling
