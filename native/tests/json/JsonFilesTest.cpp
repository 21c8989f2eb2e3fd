/*
 * Checks how JSON objects are written to and read from files, mostly by looking at what is left on
 * disk and in the log after success or failure. writeFile and writeFiles turn an object into
 * indented ASCII text, readObjectFromFile and Serializer::Deserialize read it back, and
 * readConfigValue takes single values from the client's configuration file. File and folder
 * permissions are tested without root rights, because root is not bound by them. A process-wide
 * size limit and a read that might block are put into program entries, which runEntry starts by
 * their name and which answer with their exit status.
 */
#include "zel/json/JsonFiles.h"

#include "zel/json/Stringify.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/platform/FakeFileAttributes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::json {
namespace {

using test_support::checkUnprivileged;
using test_support::handOver;
using test_support::runningAsRoot;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so comparing with some expected content also shows that the file exists.
std::string contentOf(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Every name in the folder, hidden ones included.
QStringList entriesOf(const std::string& folder)
{
    // Hidden names are included so that a temporary file left behind under a dot name would be
    // noticed.
    return QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Both readers refuse the file, and the line that says so is logged.
bool bothReadersRefuse(const std::string& path, const test_support::LogCapture& log)
{
    Poco::JSON::Object::Ptr object;
    // The second reader is tried only if the first one refused. The log is searched last and has
    // to cover both calls, and one matching line for the path is enough.
    return !readObjectFromFile(object, path) && !Serializer::Deserialize(path, object)
        && log.contains("Failed to read the content of file '" + path + "'. It was expected to contain JSON.",
            Poco::Message::PRIO_ERROR);
}

// In a new run whose files may not grow past 1 KiB, which stands in for a full disk: 0 when the
// write of a large object over the file failed.
const test_support::ProgramEntry writeBeyondTheFileSizeLimit{
    "write beyond a file-size limit", [](const test_support::EntryArguments& arguments) {
        // The text of 64 KiB is far above the limit of 1024 bytes, so the write has to fail part
        // of the way through. SIGXFSZ is ignored because by default it would end the process;
        // ignored, it lets the write return an error instead.
        Poco::JSON::Object large;
        large.set("text", std::string(64 * 1024, 'x'));
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        // The limit holds for the whole process, which is why this needs a run of its own. Exit
        // status 2 means that the limit could not be set, and 1 that the write claimed success.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        return writeFile(large, arguments.at(0), true) ? 1 : 0;
    }};

// In a new run, which a read that blocks would hold: 0 when the read of the FIFO failed as it should.
const test_support::ProgramEntry readAFifo{"read a FIFO", [](const test_support::EntryArguments& arguments) {
                                               ::alarm(60);
                                               const test_support::DefaultLoggerCapture log;
                                               return bothReadersRefuse(arguments.at(0), log) ? 0 : 1;
                                           }};

// Adds a sample object and a search for error lines to the base fixture, which supplies the folder
// and the captured default log.
class JsonFilesTest : public test_support::FileSystemTest {
protected:
    static Poco::JSON::Object sample()
    {
        // The members are set in a different order from the one expected in the file, because the
        // object writes them sorted by key.
        Poco::JSON::Object object;
        object.set("name", "Zo\xc3\xab");
        Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
        list->add(1);
        list->add("two");
        object.set("list", list);
        Poco::JSON::Object::Ptr nested = new Poco::JSON::Object;
        nested->set("flag", true);
        // An empty Var is how Poco holds a JSON null, and it is written as null.
        nested->set("none", Poco::Dynamic::Var{});
        object.set("nested", nested);
        object.set("smile", "\xF0\x9F\x98\x80");
        // The eight characters include a tab, two control characters, a slash, a quote and a
        // backslash, and so cover the different ways of escaping.
        object.set("control", std::string("a\tb\x01\x7f/\"\\", 8));
        return object;
    }

    bool hasError(const std::string& fragment) const
    {
        return hasLine(defaultLog, fragment, Poco::Message::PRIO_ERROR);
    }
};

TEST_F(JsonFilesTest, writesIndentedPureAsciiJson)
{
    const std::string path = folder.filePath("settings.json");
    ASSERT_TRUE(writeFile(sample(), path, true));
    // Each level is indented by five blanks and no line break follows the last brace. The slash
    // stays as it is, while 0x7F is escaped even though it is ASCII.
    EXPECT_EQ(contentOf(path),
        "{\n"
        "     \"control\": \"a\\tb\\u0001\\u007F/\\\"\\\\\",\n"
        "     \"list\": [\n"
        "          1,\n"
        "          \"two\"\n"
        "     ],\n"
        "     \"name\": \"Zo\\u00EB\",\n"
        "     \"nested\": {\n"
        "          \"flag\": true,\n"
        "          \"none\": null\n"
        "     },\n"
        "     \"smile\": \"\\uD83D\\uDE00\"\n"
        "}");
    EXPECT_TRUE(defaultLog.texts().empty());

    // What was written reads back as the same object.
    Poco::JSON::Object::Ptr read;
    ASSERT_TRUE(readObjectFromFile(read, path));
    // The two objects are compared as text, which covers nested values too and not just the
    // pointers to them.
    EXPECT_EQ(stringify(*read), stringify(sample()));
}

TEST_F(JsonFilesTest, replacingAFileKeepsItsPermissionsAndLeavesNothingBeside)
{
    // The old content is longer on purpose: if the file were overwritten without being cut, its
    // tail would show behind the new text.
    const std::string path = folder.writeFile("state.json", "old content that is longer than the new one");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Poco::JSON::Object object;
    object.set("a", 1);
    ASSERT_TRUE(writeFile(object, path, true));
    EXPECT_EQ(contentOf(path), "{\n     \"a\": 1\n}");
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds. A
    // replacement made as a new file with default rights would fail here.
    EXPECT_EQ(status.st_mode & 07777, 0640U);
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"state.json"});
}

TEST_F(JsonFilesTest, writingThroughALinkReplacesTheFileItNames)
{
    const std::string target = folder.writeFile("real/settings.json", "{}");
    const std::string link = folder.filePath("link.json");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Poco::JSON::Object object;
    object.set("b", false);
    ASSERT_TRUE(writeFile(object, link, true));
    EXPECT_EQ(contentOf(target), "{\n     \"b\": false\n}");
    struct stat status { };
    // lstat looks at the link itself, where stat would follow it. Had the link been replaced by a
    // regular file, the new content would be right for its path but the real file would be stale.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(JsonFilesTest, aFailedWriteIsReportedAndLeavesNoFile)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.filePath("a folder"))));
    // The first path has no parent folder and the second is itself a folder, so the write fails
    // for two different reasons with the same message.
    for (const std::string& path : {folder.filePath("missing/settings.json"), folder.filePath("a folder")}) {
        EXPECT_FALSE(writeFile(sample(), path, true)) << path;
        EXPECT_TRUE(hasError("Failed to write JSON to file '" + path + "'.")) << path;
    }
    // The missing parent is not created, and no temporary file stays behind, either beside the
    // folder or in it.
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"a folder"});
    EXPECT_TRUE(entriesOf(folder.filePath("a folder")).isEmpty());
}

TEST_F(JsonFilesTest, severalTargetsGetTheSameTextInTurnUpToTheFirstThatFails)
{
    // A file written on its own serves as the pattern, so both functions have to produce the same
    // bytes.
    const std::string single = folder.filePath("single.json");
    ASSERT_TRUE(writeFile(sample(), single, true));
    const std::vector<std::string> paths{
        folder.filePath("first.json"), folder.filePath("second.json"), folder.filePath("missing/third.json")};
    // The result counts the files written, here two.
    EXPECT_EQ(writeFiles(sample(), {paths[0], paths[1]}), 2U);
    EXPECT_EQ(contentOf(paths[0]), contentOf(single));
    EXPECT_EQ(contentOf(paths[1]), contentOf(single));
    EXPECT_FALSE(hasError("Failed to write JSON"));

    // The first target fails, so the count is 0 and "after.json" is not attempted, although its
    // folder would have accepted it.
    const std::vector<std::string> failing{paths[2], folder.filePath("after.json")};
    EXPECT_EQ(writeFiles(sample(), failing), 0U);
    EXPECT_TRUE(hasError("Failed to write JSON to file '" + paths[2] + "'."));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(failing[1])));
}

TEST_F(JsonFilesTest, aWriteThatRunsOutOfSpaceKeepsTheOldContent)
{
    const std::string path = folder.writeFile("settings.json", "{\"kept\":true}");
    const test_support::EntryRun run = test_support::runEntry("write beyond a file-size limit", {path});
    ASSERT_TRUE(run.status.has_value());
    const int status = *run.status;
    // The exit status has a meaning only if the process ended by itself, so this has to be asked
    // before WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status)) << run.standardError;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success\n" << run.standardError;
    // The old text must still be whole, which it would not be if the file were emptied before the
    // new content was completely written.
    EXPECT_EQ(contentOf(path), "{\"kept\":true}");
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"settings.json"});
}

TEST_F(JsonFilesTest, aHiddenFileRefusedOnceIsMadeVisibleAndTriedOnceMore)
{
    const std::string path = folder.writeFile("hidden.json", "{}");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    handOver(folder.path());
    platform::file_attributes::FakeFileAttributes attributes;
    attributes.setFile(path, platform::file_attributes::FILE_ATTRIBUTE_HIDDEN);
    const platform::file_attributes::ReplacedFileAttributeSystem replaced{attributes};

    // As root the write would succeed despite mode 0444. The conditions are joined into one bool
    // because that is what the callback returns.
    EXPECT_TRUE(checkUnprivileged([&] {
        test_support::LogCapture log{"zel-launcher"};
        // The stand-in clears the flag, but the file stays unwritable: the second refusal is final.
        const bool written = writeFile(sample(), path, true);
        int errors = 0;
        int retries = 0;
        for (const Poco::Message& message : log.messages()) {
            // Each comparison adds 0 or 1, so the sums count the matching lines.
            errors += message.getText().find("Failed to write JSON to file '" + path + "'.") != std::string::npos;
            retries += message.getText().find(
                           "The JSON file '" + path + "' is hidden, will attempt to unhide it and retry writing.")
                != std::string::npos;
        }
        // Two errors around one retry show the whole course: refused, made visible, refused again,
        // given up. The attributes are 0 because the hidden flag was cleared, and the file still
        // has its old content.
        return !written && errors == 2 && retries == 1 && attributes.attributes(path).attributes == 0
            && contentOf(path) == "{}";
    }));
}

TEST_F(JsonFilesTest, aReadOnlyFileThatIsNotHiddenIsRefusedOnce)
{
    const std::string path = folder.writeFile("locked.json", "{}");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    handOver(folder.path());
    EXPECT_TRUE(checkUnprivileged([&] {
        test_support::LogCapture log{"zel-launcher"};
        const bool written = writeFile(sample(), path, true);
        // A single message means that there was no retry, since without the hidden flag there is
        // nothing to put right.
        return !written && log.messages().size() == 1 && contentOf(path) == "{}";
    }));
}

TEST_F(JsonFilesTest, aWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    const std::string path = folder.writeFile("shared/config.json", "{\"old\": \"a much longer old content\"}");
    handOver(folder.path());
    // Mode 0555 forbids new names in the folder, so the text cannot be prepared in a temporary
    // file beside the target. The file itself stays writable, which leaves writing in place. The
    // mode is set back at the end so that the folder can be cleaned up.
    ASSERT_EQ(::chmod(folder.filePath("shared").c_str(), 0555), 0);
    EXPECT_TRUE(checkUnprivileged([&] {
        Poco::JSON::Object object;
        object.set("a", 1);
        // The old content is longer than the new, so writing in place also has to cut the file to
        // its new length.
        return writeFile(object, path, true) && contentOf(path) == "{\n     \"a\": 1\n}";
    }));
    ::chmod(folder.filePath("shared").c_str(), 0755);
}

TEST_F(JsonFilesTest, readingFilesGivesTheObjectOrFalseWithAnErrorLine)
{
    Poco::JSON::Object::Ptr object;
    // A file of no bytes counts as an empty object. One that holds only blanks is refused further
    // down.
    ASSERT_TRUE(readObjectFromFile(object, folder.writeFile("empty.json", "")));
    ASSERT_FALSE(object.isNull());
    EXPECT_EQ(object->size(), 0U);

    ASSERT_TRUE(readObjectFromFile(object, folder.writeFile("one.json", R"({"z":1,"y":2})")));
    EXPECT_EQ(stringify(*object), R"({"y":2,"z":1})");
    EXPECT_TRUE(defaultLog.texts().empty());

    // The pointer is remembered before the failing reads, so that the last check can show that a
    // failure leaves the caller's object in place.
    const Poco::JSON::Object* kept = object.get();
    // Blanks, an array at the top level and a text that breaks off are all refused as bad JSON,
    // although "[1]" is valid JSON by itself.
    for (const std::string content : {"   ", "[1]", "{\"a\":"}) {
        const std::string path = folder.writeFile("bad.json", content);
        EXPECT_FALSE(readObjectFromFile(object, path)) << content;
        EXPECT_TRUE(hasError("Failed to parse following JSON from file '" + path + "': ")) << content;
    }
    const std::string missing = folder.filePath("missing.json");
    // A missing file and a folder fail before any parsing, and so give the other error line.
    for (const std::string& path : {missing, folder.path()}) {
        EXPECT_FALSE(readObjectFromFile(object, path));
        EXPECT_TRUE(hasError("Failed to read the content of file '" + path + "'. It was expected to contain JSON."))
            << path;
    }
    EXPECT_EQ(object.get(), kept);
}

TEST_F(JsonFilesTest, onlyRegularFilesUpTo64MiBAreRead)
{
    const auto readFails = [&](const std::string& path) { return bothReadersRefuse(path, defaultLog); };

    // A device reads as empty, which is no file of ours.
    const std::string device = folder.filePath("device.json");
    // The link leads to a device, so it is the kind of the file behind the link that has to be
    // checked.
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    EXPECT_TRUE(readFails(device));

    // One byte past the bound, without the disk space: the size alone refuses it.
    const std::string huge = folder.filePath("huge.json");
    {
        std::ofstream(huge) << "{}";
    }
    // Lengthening a file this way fills it with zero bytes that take up no disk blocks. The bound
    // is 67108864 bytes, and this makes 67108865.
    ASSERT_EQ(::truncate(huge.c_str(), 64 * 1024 * 1024 + 1), 0);
    EXPECT_TRUE(readFails(huge));
    // Cut back to two bytes, the same file holds "{}" again and is read, so nothing but its size
    // was at fault.
    ASSERT_EQ(::truncate(huge.c_str(), 2), 0);
    Poco::JSON::Object::Ptr object;
    EXPECT_TRUE(readObjectFromFile(object, huge));

    // A FIFO without a writer would hold the reader for ever; the new run is stopped after a while.
    const std::string fifo = folder.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const test_support::EntryRun run = test_support::runEntry("read a FIFO", {fifo});
    ASSERT_TRUE(run.status.has_value());
    const int status = *run.status;
    // This fails if the alarm ended the run, which means that opening or reading the FIFO blocked.
    ASSERT_TRUE(WIFEXITED(status)) << "the read of a FIFO did not return\n" << run.standardError;
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.standardError;
}

TEST_F(JsonFilesTest, deserializeRefusesMissingPathsAndFolders)
{
    Poco::JSON::Object::Ptr object;
    // The empty path is refused with the same line as a missing file and a folder.
    for (const std::string& path : {folder.filePath("missing.json"), folder.path(), std::string{}}) {
        EXPECT_FALSE(Serializer::Deserialize(path, object));
        EXPECT_TRUE(
            hasError("File does not exist or directory path was passed to Serializer::Deserialize ('" + path + "')"));
    }
    EXPECT_TRUE(Serializer::Deserialize(folder.writeFile("good.json", R"({"a":true})"), object));
    EXPECT_TRUE(object->getValue<bool>("a"));
}

// The client's config.json in the common folder that the test main set up.
class ConfigValueTest : public JsonFilesTest {
protected:
    // Only the folder is made here, not config.json, so a test starts without a configuration
    // until it writes one.
    ConfigValueTest() { QDir().mkpath(QString::fromStdString(service_library::vessaCommonDirectoryPath())); }
    // The path is shared by the tests of this process, so what is left there would reach the next
    // one. Both removals are needed because one test puts a folder in the file's place.
    ~ConfigValueTest() override
    {
        QDir(QString::fromStdString(path)).removeRecursively();
        QFile::remove(QString::fromStdString(path));
    }

    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the next read.
    void writeConfig(const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }

    const std::string& path = service_library::vessaConfigFilePath();
};

TEST_F(ConfigValueTest, aMissingFileOrFolderGivesTheDefaultSilently)
{
    EXPECT_TRUE(readConfigValue<bool>("useReadAllWhenUnlimited", true));
    EXPECT_EQ(readConfigValue<int>("selfUpdateCheckIntervalSeconds", 17), 17);
    // A folder in place of the file is treated like a missing file: the default is returned and
    // nothing is logged.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    EXPECT_FALSE(readConfigValue<bool>("useReadAllWhenUnlimited", false));
    EXPECT_TRUE(defaultLog.texts().empty());
}

TEST_F(ConfigValueTest, valuesAreReadAnewOnEveryCall)
{
    // The interval is given as the text "90" and still read as the number 90.
    writeConfig(R"({"useReadAllWhenUnlimited":true,"selfUpdateRunIntervalSeconds":"90"})");
    EXPECT_TRUE(readConfigValue<bool>("useReadAllWhenUnlimited", false));
    EXPECT_EQ(readConfigValue<int>("selfUpdateRunIntervalSeconds", 0), 90);
    // A field that is absent from a readable file gives the default, also without a log line.
    EXPECT_EQ(readConfigValue<int>("selfUpdateCheckIntervalSeconds", 5), 5);
    // The value changes from true to false between two calls, and the default given is true, so
    // neither a cached value nor the default could pass the next check.
    writeConfig(R"({"useReadAllWhenUnlimited":false})");
    EXPECT_FALSE(readConfigValue<bool>("useReadAllWhenUnlimited", true));
    EXPECT_TRUE(defaultLog.texts().empty());
}

TEST_F(ConfigValueTest, unreadableFilesAndValuesGiveTheDefault)
{
    // "soon" cannot become a number, so the default 3 is returned. Unlike an absent field this is
    // logged, but only as a warning.
    writeConfig(R"({"selfUpdateCheckIntervalSeconds":"soon"})");
    EXPECT_EQ(readConfigValue<int>("selfUpdateCheckIntervalSeconds", 3), 3);
    EXPECT_TRUE(hasLine(defaultLog, "Could not read selfUpdateCheckIntervalSeconds from: '" + path + "'.",
        Poco::Message::PRIO_WARNING));

    // When the file as a whole cannot be parsed, the line comes with error priority, and the
    // caller still gets its default.
    writeConfig("not json");
    EXPECT_TRUE(readConfigValue<bool>("useReadAllWhenUnlimited", true));
    EXPECT_TRUE(hasError("Failed to parse following JSON from file '" + path + "': "));
}

} // namespace
} // namespace zel::json
