#include "zel/file_system/PathFunctions.h"

#include "zel/fundamentals/text/StringError.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <string>

namespace zel::file_system {
namespace {

using test_support::LogCapture;
using test_support::TemporaryFolder;

class ExistsTest : public ::testing::Test {
protected:
    ExistsTest() { logging::setDefaultLoggerName("zel-launcher"); }
    ~ExistsTest() override { logging::setDefaultLoggerName(m_previousName); }

    TemporaryFolder folder;
    LogCapture capture{"zel-launcher"};

private:
    std::string m_previousName = logging::defaultLoggerName();
};

TEST_F(ExistsTest, anEmptyTextIsLoggedAndAnswersFalse)
{
    EXPECT_FALSE(exists(""));
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_TRUE(capture.contains("Empty path passed"));
    EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_WARNING);
}

TEST_F(ExistsTest, filesFoldersAndLinksCountEvenDanglingOnes)
{
    const std::string file = folder.writeFile("a/b.txt", "x");
    const std::string dangling = folder.filePath("dangling");
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.filePath("gone")), QString::fromStdString(dangling)));

    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(exists(folder.filePath("a")));
    EXPECT_TRUE(exists(dangling));
    EXPECT_FALSE(exists(folder.filePath("missing")));
    EXPECT_FALSE(exists(folder.filePath("a/b.txt/c")));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(ExistsTest, refusesATextThatIsNotUtf8)
{
    EXPECT_THROW(static_cast<void>(exists(folder.path() + "/bad\xff")), fundamentals::StringError);
}

struct ComponentCase {
    std::string path;
    std::string fileName;
    std::string parent;
};

class PathComponents : public ::testing::TestWithParam<ComponentCase> { };

TEST_P(PathComponents, areTheLastComponentAndTheContainingFolder)
{
    EXPECT_EQ(fileName(GetParam().path), GetParam().fileName);
    EXPECT_EQ(parentDirectory(GetParam().path), GetParam().parent);
}

INSTANTIATE_TEST_SUITE_P(Texts, PathComponents,
    ::testing::Values(ComponentCase{"/a/b.txt", "b.txt", "/a/"}, ComponentCase{"/a/b", "b", "/a/"},
        ComponentCase{"/a/", "", "/"}, ComponentCase{"/a", "a", "/"}, ComponentCase{"a/b/c.dat", "c.dat", "a/b/"},
        ComponentCase{"b.txt", "b.txt", ""}, ComponentCase{"", "", ""},
        // A leading "~" is a name like any other, never the home folder.
        ComponentCase{"~/a.txt", "a.txt", "~/"}, ComponentCase{"~x/y", "y", "~x/"}));

TEST(JoinPath, readsTheBaseAsAFolder)
{
    EXPECT_EQ(joinPath("/a/b", "c/d.txt"), "/a/b/c/d.txt");
    EXPECT_EQ(joinPath("/a/b/", std::string("c")), "/a/b/c");
    EXPECT_EQ(joinPath("/a/b.txt", "c"), "/a/b.txt/c");
    EXPECT_EQ(joinPath("~", "x"), "~/x");
    EXPECT_EQ(joinPath("/a", "~/x"), "/a/~/x");
}

} // namespace
} // namespace zel::file_system
