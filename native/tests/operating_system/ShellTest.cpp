#include "zel/operating_system/Shell.h"

#include "zel/file_system/PathError.h"
#include "zel/fundamentals/text/StringError.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::operating_system {
namespace {

using test_support::LogCapture;
using test_support::TemporaryFolder;

// Records every path it is asked to open; succeeds where the desktop would: for paths that
// exist, or as the test sets it.
class RecordingOpener {
public:
    enum class Answer { WhenPathExists, Never, OnFifthAttempt };

    explicit RecordingOpener(Answer answer)
        : m_answer(answer)
    {
    }

    [[nodiscard]] ShellOpener opener()
    {
        // The function holds a pointer to this recorder, so the recorder must stay alive and in
        // place for as long as the opener is used.
        return [this](const std::string& path) {
            // Recorded before the answer is chosen, so the count includes the present attempt: the
            // fifth call sees a size of 5.
            attempts.push_back(path);
            switch (m_answer) {
            case Answer::WhenPathExists:
                return QFileInfo::exists(QString::fromStdString(path));
            case Answer::OnFifthAttempt:
                return attempts.size() == 5;
            case Answer::Never:
                break;
            }
            return false;
        };
    }

    // Collects across all openers taken from the same recorder, in the order of the calls.
    std::vector<std::string> attempts;

private:
    Answer m_answer;
};

class OpenInShellTest : public ::testing::Test {
protected:
    std::string makeFile(const std::string& relativePath, QFileDevice::Permissions permissions) const
    {
        const std::string path = folder.writeFile(relativePath, "contents");
        // Replaces the whole permission set, so the file has just the bits the test asked for,
        // whatever the process's file mode mask gave it on creation.
        QFile::setPermissions(QString::fromStdString(path), permissions);
        return path;
    }

    TemporaryFolder folder;
    test_support::DefaultLoggerCapture capture;
};

// Holds no execute bit, so a file with these permissions can be refused only for its name.
constexpr QFileDevice::Permissions readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

TEST_F(OpenInShellTest, anExistingDocumentOrFolderOpensAtOnce)
{
    const std::string document = makeFile("goodies/manual.pdf", readWrite);
    RecordingOpener recorder(RecordingOpener::Answer::WhenPathExists);

    openInShell(document, recorder.opener());
    openInShell(folder.filePath("goodies"), recorder.opener());

    EXPECT_EQ(recorder.attempts, std::vector<std::string>({document, folder.filePath("goodies")}));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(OpenInShellTest, aMissingFileOpensItsFolderOnTheSecondAttempt)
{
    // Only the folder is made. The first attempt therefore fails, the second succeeds, and the
    // walk ends without a warning.
    QDir().mkpath(QString::fromStdString(folder.filePath("goodies")));
    const std::string missing = folder.filePath("goodies/wallpaper.png");
    RecordingOpener recorder(RecordingOpener::Answer::WhenPathExists);

    openInShell(missing, recorder.opener());

    EXPECT_EQ(recorder.attempts, std::vector<std::string>({missing, folder.filePath("goodies")}));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(OpenInShellTest, fiveFailuresEndWithAWarningNamingTheCallersPath)
{
    const std::string deep = folder.filePath("a/b/c/d/e/f");
    RecordingOpener recorder(RecordingOpener::Answer::Never);

    openInShell(deep, recorder.opener());

    // The path given counts as the first attempt, so four parents follow and the walk ends at a/b;
    // the folder a, which would be the sixth, is not tried.
    EXPECT_EQ(recorder.attempts,
        std::vector<std::string>({deep, folder.filePath("a/b/c/d/e"), folder.filePath("a/b/c/d"),
            folder.filePath("a/b/c"), folder.filePath("a/b")}));
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1U);
    // The warning carries the path the caller passed, not a/b, where the walk ended.
    EXPECT_TRUE(messages[0].getText().ends_with("]: Invalid path passed: '" + deep + "'."));
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_WARNING);
}

TEST_F(OpenInShellTest, theWarningFollowsTheFifthAttemptWhateverItGave)
{
    // The opener accepts the fifth path, a/b, and the warning is still expected: it depends on the
    // number of attempts made, not on the last answer.
    RecordingOpener recorder(RecordingOpener::Answer::OnFifthAttempt);
    openInShell(folder.filePath("a/b/c/d/e/f"), recorder.opener());
    EXPECT_EQ(recorder.attempts.size(), 5U);
    EXPECT_TRUE(capture.contains("Invalid path passed: '" + folder.filePath("a/b/c/d/e/f") + "'."));
}

TEST_F(OpenInShellTest, theWalkStopsAtTheRootFolder)
{
    RecordingOpener recorder(RecordingOpener::Answer::Never);
    openInShell("/missing-top-level", recorder.opener());
    // The parent of the root is the root itself, so the attempts that are left repeat "/" until
    // five are used up.
    EXPECT_EQ(recorder.attempts, std::vector<std::string>({"/missing-top-level", "/", "/", "/", "/"}));
}

TEST_F(OpenInShellTest, executableFilesAreRefused)
{
    // The first two files are refused for an execute bit, where the bit for others counts as much
    // as the owner's. The last three have no such bit and are refused for their ending, which is
    // compared without regard to case, as Setup.EXE shows.
    const std::vector<std::string> executables = {
        makeFile("bin/game", readWrite | QFileDevice::ExeOwner),
        makeFile("bin/tool", readWrite | QFileDevice::ExeOther),
        makeFile("bin/Setup.EXE", readWrite),
        makeFile("bin/install.sh", readWrite),
        makeFile("bin/Game.lnk", readWrite),
    };
    for (const std::string& executable : executables) {
        RecordingOpener recorder(RecordingOpener::Answer::WhenPathExists);
        // A new capture for each file keeps the expected count at one line per round.
        LogCapture lines("zel-launcher");

        openInShell(executable, recorder.opener());

        EXPECT_TRUE(recorder.attempts.empty()) << executable;
        ASSERT_EQ(lines.messages().size(), 1U) << executable;
        EXPECT_TRUE(
            lines.messages()[0].getText().ends_with("]: Refusing to open the executable file '" + executable + "'."));
        EXPECT_EQ(lines.messages()[0].getPriority(), Poco::Message::PRIO_WARNING);
    }
}

TEST_F(OpenInShellTest, anExecutableReachedByTheWalkIsRefusedToo)
{
    // The program is a file, so nothing can exist below it and the first attempt fails. The parent
    // is then the program itself, which must be refused before the opener sees it.
    const std::string program = makeFile("bin/game", readWrite | QFileDevice::ExeOwner);
    RecordingOpener recorder(RecordingOpener::Answer::WhenPathExists);

    openInShell(program + "/data.txt", recorder.opener());

    EXPECT_EQ(recorder.attempts, std::vector<std::string>({program + "/data.txt"}));
    EXPECT_TRUE(capture.contains("Refusing to open the executable file '" + program + "'."));
}

TEST_F(OpenInShellTest, aPathThatIsNotUtf8IsAnError)
{
    RecordingOpener recorder(RecordingOpener::Answer::WhenPathExists);
    // The bytes 0xff and 0xfe do not occur in UTF-8 text. The conversion must fail before the
    // first attempt, so nothing is recorded.
    EXPECT_THROW(openInShell(folder.path() + "/bad\xff\xfe", recorder.opener()), fundamentals::StringError);
    EXPECT_TRUE(recorder.attempts.empty());
}

TEST_F(OpenInShellTest, aParentThatIsNoValidPathIsAnError)
{
    RecordingOpener recorder(RecordingOpener::Answer::Never);
    // The path as given still reaches the opener. The error comes on the step to the parent, whose
    // last part holds a question mark.
    const std::string missing = folder.path() + "/what?/report.txt";
    EXPECT_THROW(openInShell(missing, recorder.opener()), file_system::PathError);
    EXPECT_EQ(recorder.attempts, std::vector<std::string>({missing}));
}

} // namespace
} // namespace zel::operating_system
