/*
 * Writes launcher configuration files into a temporary folder, reads them back with
 * readLauncherConfiguration and checks the result, the errors and the log. The revision number in
 * a file selects how it is parsed: revision 1 names a single executable, revision 2 lists
 * executables under "editions", and revision 3 lists them under "executables" with optional
 * editions made of DLCs. The fixture makes "zel-launcher" the default logger for the length of a
 * test, so that its capture sees the lines the reader logs. The string helpers wrap fragments of
 * JSON in an otherwise valid document, so that a case shows just the part it is about.
 */
#include "zel/configuration/LauncherConfiguration.h"

#include "zel/configuration/ConfigurationParsingError.h"
#include "zel/file_system/PathError.h"
#include "zel/json/JsonError.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::configuration {
namespace {

using file_system::Path;
using test_support::TemporaryFolder;

// The reader is given only a folder and looks for this name in it, so the tests must write to
// exactly this name.
constexpr const char* fileName = "launcher-configuration.json";

// A revision-3 file around the given members, with a valid value for every required one that is
// not given.
std::string revision3(const std::string& executables, const std::string& rest = R"("fallback":"default")")
{
    // Both arguments are pasted in as raw JSON. The second is a list of members without a leading
    // comma or braces, and it replaces the default fallback instead of adding to it.
    return R"({"revision":3,"gameId":"vantor3104","platform":"steam","executables":)" + executables + "," + rest + "}";
}

// Its description equals the fallback that the helpers write, and its path stays inside the game
// folder, so it raises no error of its own in cases about other members.
constexpr const char* oneExecutable
    = R"([{"description":"default","executable":{"directoryPath":"bin","fileName":"game.exe"}}])";

std::string revision3WithEditions(const std::string& editions)
{
    // The fallback is repeated because passing a second argument drops the default one.
    return revision3(oneExecutable, R"("fallback":"default","editions":)" + editions);
}

// Revision 2 uses "editions" for what revision 3 calls "executables"; the argument is the raw JSON
// of that list.
std::string revision2(const std::string& editions)
{
    return R"({"revision":2,"gameId":"vantor3104","platform":"steam","fallback":"default","editions":)" + editions
        + "}";
}

class LauncherConfigurationTest : public ::testing::Test {
protected:
    // The body runs after the member initialisers, so m_previousName already holds the earlier
    // name when the default is replaced.
    LauncherConfigurationTest() { logging::setDefaultLoggerName("zel-launcher"); }
    // Puts the earlier name back, so that the change does not leak into tests that run later in
    // the same process.
    ~LauncherConfigurationTest() override { logging::setDefaultLoggerName(m_previousName); }

    // Writes the content under the same name each time, so one test can read several documents in
    // turn. Errors pass through to the caller; failureOf is the variant that catches them.
    LauncherConfiguration read(const std::string& content) const
    {
        m_folder.writeFile(fileName, content);
        return readLauncherConfiguration(Path(m_folder.path()));
    }

    // The kind of error that reading the content throws, and its message.
    struct Failure {
        // The class name of the caught error as text, or "none" when reading succeeds.
        std::string kind;
        std::string message;
        // True when the error carries a root exception, which is how the tests tell an error that
        // wraps a lower one from an error raised directly.
        bool hasRoot = false;
    };

    // Handlers are tried from top to bottom, and a handler for a base class also takes the errors
    // derived from it. TracedError therefore stays last and gets just what the three handlers
    // above did not match. An exception of yet another type escapes and fails the test.
    Failure failureOf(const std::string& content) const
    {
        try {
            static_cast<void>(read(content));
        } catch (const ConfigurationParsingError& error) {
            return {"ConfigurationParsingError", error.message(), !error.rootException().empty()};
        } catch (const json::JsonError& error) {
            return {"JsonError", error.message(), !error.rootException().empty()};
        } catch (const file_system::PathError& error) {
            return {"PathError", error.message(), !error.rootException().empty()};
        } catch (const error_handling::TracedError& error) {
            return {"TracedError", error.message(), !error.rootException().empty()};
        }
        // hasRoot keeps its default of false.
        return {"none", {}};
    }

    TemporaryFolder m_folder;
    // Listens to the logger that the constructor makes the default. The capture lasts for the
    // whole test, so lines from several reads can be checked together at the end.
    test_support::LogCapture m_log{"zel-launcher"};

private:
    // Initialised before the constructor body runs; reading the name any later would save
    // "zel-launcher" and the destructor would restore the wrong one.
    std::string m_previousName = logging::defaultLoggerName();
};

// The kind depends on where reading fails. A bad revision surfaces as a JsonError, while a wrong
// type in a later member is wrapped in a ConfigurationParsingError that names the member and its
// context. An empty path stays a PathError and an empty platform a TracedError. Wrong types and
// failed conversions carry a root exception; absent members, duplicates and paths outside the game
// folder do not.
TEST_F(LauncherConfigurationTest, everyFailureHasItsKindAndExactMessage)
{
    // Messages are compared in full, so a change of wording in the reader has to be repeated here.
    // JSON quoted in a message lists its keys in alphabetical order, whatever their order in the
    // content: a document that starts with "revision" is quoted with "fallback" first.
    struct Case {
        const char* label;
        std::string content;
        const char* kind;
        std::string message;
        // Cases that leave this out expect an error without a root exception.
        bool hasRoot = false;
    };
    // The revision must fit an unsigned char: 256 and -1 fail in the conversion, whereas 0 and 4
    // convert and fail because no parser handles them. A list element is named by its index from
    // zero, so a number after one valid edition is reported as '1'. Paths are judged after
    // resolving "..": 'bin/../../a.exe' climbs one level above the game folder and is refused, and
    // 'dlc/..' is refused because it ends at the game folder itself. The message still shows the
    // path unresolved.
    const std::vector<Case> cases = {
        // Choosing the parser
        {"revision as a word", R"({"revision":"two"})", "JsonError",
            R"(Cannot convert the value 'revision' in 'Object' to unsigned char: "two")", true},
        {"revision 256", R"({"revision":256})", "JsonError",
            "Cannot convert the value 'revision' in 'Object' to unsigned char: 256", true},
        {"revision -1", R"({"revision":-1})", "JsonError",
            "Cannot convert the value 'revision' in 'Object' to unsigned char: -1", true},
        {"revision 0", R"({"revision":0})", "ConfigurationParsingError",
            "Failed to determine the launcher configuration parser for the revision 0."},
        {"revision 4", R"({"revision":4,"executables":[]})", "ConfigurationParsingError",
            "Failed to determine the launcher configuration parser for the revision 4."},
        // Revision 1
        {"r1 without executablePath", R"({"gameId":"g","platform":"steam"})", "ConfigurationParsingError",
            R"(Failed to locate JSON field 'executablePath'. Launcher Configuration Executable Path: {"gameId":"g","platform":"steam"})"},
        {"r1 without gameId", R"({"executablePath":"a.exe","platform":"steam"})", "ConfigurationParsingError",
            R"(Failed to locate JSON field 'gameId'. Launcher game configuration initial game ID: {"executablePath":"a.exe","platform":"steam"})"},
        {"r1 null gameId", R"({"executablePath":"a.exe","gameId":null,"platform":"steam"})",
            "ConfigurationParsingError",
            "Cannot convert the value 'gameId' in 'Launcher game configuration initial game ID' to QString: null",
            true},
        {"r1 empty platform", R"({"executablePath":"a.exe","gameId":"g","platform":""})", "TracedError",
            "Supported platform value cannot be empty"},
        {"r1 without platform", R"({"executablePath":"a.exe","gameId":"g"})", "ConfigurationParsingError",
            R"(Failed to locate JSON field 'platform'. Launcher game configuration initial game platform: {"executablePath":"a.exe","gameId":"g"})"},
        {"r1 executable above the game", R"({"executablePath":"../other/a.exe","gameId":"g","platform":"steam"})",
            "ConfigurationParsingError",
            "The launcher game configuration executable 'default' lies outside the game folder: '../other/a.exe'."},
        {"r1 absolute executable", R"({"executablePath":"/usr/bin/a","gameId":"g","platform":"steam"})",
            "ConfigurationParsingError",
            "The launcher game configuration executable 'default' lies outside the game folder: '/usr/bin/a'."},
        // Revision 2
        {"r2 without editions", R"({"revision":2,"gameId":"g","platform":"steam","fallback":"a"})",
            "ConfigurationParsingError",
            R"(Failed to locate JSON field 'editions'. Launcher game configuration editions: {"fallback":"a","gameId":"g","platform":"steam","revision":2})"},
        {"r2 editions object", revision2(R"({"a":1})"), "ConfigurationParsingError",
            "The value 'editions' in 'Launcher game configuration editions' is not an array: {\n  \"a\": 1\n}", true},
        {"r2 no editions", revision2("[]"), "ConfigurationParsingError",
            "The launcher game configuration contains no editions."},
        {"r2 number as edition",
            revision2(R"([{"edition":"a","executable":{"directoryPath":"bin","fileName":"a.exe"}},5])"),
            "ConfigurationParsingError", "The value '1' in 'Launcher game configuration editions' is not an object: 5",
            true},
        {"r2 edition without name", revision2(R"([{"executable":{"directoryPath":"bin","fileName":"a.exe"}}])"),
            "ConfigurationParsingError",
            R"(Failed to locate JSON field 'edition'. Launcher game configuration edition name: {"executable":{"directoryPath":"bin","fileName":"a.exe"}})"},
        {"r2 executable as text", revision2(R"([{"edition":"a","executable":"bin/a.exe"}])"),
            "ConfigurationParsingError",
            R"(The value 'executable' in 'Launcher game configuration edition executable' is not an object: "bin/a.exe")",
            true},
        {"r2 without directoryPath", revision2(R"([{"edition":"a","executable":{"fileName":"a.exe"}}])"),
            "ConfigurationParsingError",
            R"(Failed to locate JSON field 'directoryPath'. Launcher game configuration edition executable directory path: {"fileName":"a.exe"})"},
        {"r2 null fileName", revision2(R"([{"edition":"a","executable":{"directoryPath":"bin","fileName":null}}])"),
            "ConfigurationParsingError",
            "Cannot convert the value 'fileName' in 'Launcher game configuration edition executable file-name' to "
            "QString: null",
            true},
        {"r2 empty directoryPath", revision2(R"([{"edition":"a","executable":{"directoryPath":"","fileName":"a"}}])"),
            "PathError",
            "Failed performing an operation upon the path ''.\nSpecific Reason: The path cannot be empty."},
        {"r2 duplicate edition",
            revision2(R"([{"edition":"Standard","executable":{"directoryPath":"bin","fileName":"a.exe"}},)"
                      R"({"edition":"Standard","executable":{"directoryPath":"bin64","fileName":"b.exe"}}])"),
            "ConfigurationParsingError", "The Launcher game configuration contains a duplicate edition 'Standard'."},
        {"r2 folder climbing out",
            revision2(R"([{"edition":"Standard","executable":{"directoryPath":"bin/../..","fileName":"a.exe"}}])"),
            "ConfigurationParsingError",
            "The launcher game configuration executable 'Standard' lies outside the game folder: 'bin/../../a.exe'."},
        {"r2 file name climbing out",
            revision2(R"([{"edition":"Standard","executable":{"directoryPath":"bin","fileName":"../../a.exe"}}])"),
            "ConfigurationParsingError",
            "The launcher game configuration executable 'Standard' lies outside the game folder: 'bin/../../a.exe'."},
        {"r2 without fallback",
            R"({"revision":2,"gameId":"g","platform":"steam","editions":[{"edition":"a","executable":{"directoryPath":"b","fileName":"c"}}]})",
            "ConfigurationParsingError",
            R"(Failed to locate JSON field 'fallback'. Launcher game configuration fallback edition: {"editions":[{"edition":"a","executable":{"directoryPath":"b","fileName":"c"}}],"gameId":"g","platform":"steam","revision":2})"},
        // Revision 3
        {"r3 no executables", revision3("[]"), "ConfigurationParsingError",
            "The launcher game configuration contains no executables."},
        {"r3 executables object", revision3("{}"), "ConfigurationParsingError",
            "The value 'executables' in 'Launcher game configuration executables' is not an array: {\n}", true},
        {"r3 number at position 2",
            revision3(R"([{"description":"a","executable":{"directoryPath":"b","fileName":"a"}},)"
                      R"({"description":"b","executable":{"directoryPath":"b","fileName":"b"}},7])"),
            "ConfigurationParsingError",
            "The value '2' in 'Launcher game configuration executables' is not an object: 7", true},
        {"r3 blank description",
            revision3(R"([{"description":"  ","executable":{"directoryPath":"b","fileName":"a"}}])"),
            "ConfigurationParsingError",
            "The Launcher game configuration contains an empty executable description, '  '."},
        {"r3 without executable", revision3(R"([{"description":"a"}])"), "ConfigurationParsingError",
            R"(Failed to locate JSON field 'executable'. Launcher game configuration executable: {"description":"a"})"},
        {"r3 without fileName", revision3(R"([{"description":"a","executable":{"directoryPath":"b"}}])"),
            "ConfigurationParsingError",
            R"(Failed to locate JSON field 'fileName'. Launcher game configuration executable file-name: {"directoryPath":"b"})"},
        {"r3 null description",
            revision3(R"([{"description":null,"executable":{"directoryPath":"b","fileName":"a"}}])"),
            "ConfigurationParsingError",
            "Cannot convert the value 'description' in 'Launcher game configuration executable description' to "
            "QString: "
            "null",
            true},
        {"r3 duplicate executable",
            revision3(R"([{"description":"a","executable":{"directoryPath":"b","fileName":"a"}},)"
                      R"({"description":"a","executable":{"directoryPath":"c","fileName":"a"}}])"),
            "ConfigurationParsingError", "The Launcher game configuration contains a duplicate executable, 'a'."},
        {"r3 absolute folder",
            revision3(R"([{"description":"DX12","executable":{"directoryPath":"/opt","fileName":"a"}}])"),
            "ConfigurationParsingError",
            "The launcher game configuration executable 'DX12' lies outside the game folder: '/opt/a'."},
        {"r3 editions object", revision3WithEditions(R"({"a":1})"), "ConfigurationParsingError",
            "The value 'editions' in 'Launcher game configuration editions' is not an array: {\n  \"a\": 1\n}", true},
        {"r3 edition as text", revision3WithEditions(R"(["Deluxe"])"), "ConfigurationParsingError",
            R"(The value '0' in 'Launcher game configuration editions' is not an object: "Deluxe")", true},
        {"r3 blank edition name", revision3WithEditions(R"([{"name":" ","dlcs":[{"dlc":"a","path":"dlc/a"}]}])"),
            "ConfigurationParsingError", "The name of a game edition cannot be empty."},
        {"r3 edition without dlcs", revision3WithEditions(R"([{"name":"Deluxe"}])"), "ConfigurationParsingError",
            R"(Failed to locate JSON field 'dlcs'. Launcher game configuration editions DLCs: {"name":"Deluxe"})"},
        {"r3 empty dlcs", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[]}])"), "ConfigurationParsingError",
            "A game edition must have DLCs."},
        {"r3 dlc as number", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[3]}])"), "ConfigurationParsingError",
            "The value '0' in 'Launcher game configuration editions DLCs' is not an object: 3", true},
        {"r3 dlc without name", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[{"path":"dlc/a"}]}])"),
            "ConfigurationParsingError",
            R"(Failed to locate JSON field 'dlc'. Launcher game configuration DLC name: {"path":"dlc/a"})"},
        {"r3 dlc without path", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[{"dlc":"a"}]}])"),
            "ConfigurationParsingError",
            R"(Failed to locate JSON field 'path'. Launcher game configuration DLC path: {"dlc":"a"})"},
        {"r3 blank dlc name", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[{"dlc":" ","path":"dlc/a"}]}])"),
            "ConfigurationParsingError", "The name of a DLC cannot be empty."},
        {"r3 empty dlc path", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[{"dlc":"a","path":""}]}])"),
            "PathError",
            "Failed performing an operation upon the path ''.\nSpecific Reason: The path cannot be empty."},
        {"r3 duplicate dlc",
            revision3WithEditions(
                R"([{"name":"Deluxe","dlcs":[{"dlc":"a","path":"dlc/a"},{"dlc":"a","path":"dlc/b"}]}])"),
            "ConfigurationParsingError",
            "The Launcher game configuration contains a duplicate DLC 'a' in the edition 'Deluxe'."},
        {"r3 absolute dlc", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[{"dlc":"a","path":"/home"}]}])"),
            "ConfigurationParsingError",
            "The launcher game configuration DLC 'a' of the edition 'Deluxe' lies outside the game folder: '/home'."},
        {"r3 dlc climbing out", revision3WithEditions(R"([{"name":"Deluxe","dlcs":[{"dlc":"a","path":"dlc/.."}]}])"),
            "ConfigurationParsingError",
            "The launcher game configuration DLC 'a' of the edition 'Deluxe' lies outside the game folder: 'dlc/..'."},
        {"r3 empty platform",
            R"({"revision":3,"gameId":"g","platform":"","fallback":"a","executables":)" + std::string(oneExecutable)
                + "}",
            "TracedError", "Supported platform value cannot be empty"},
    };
    // The label in the trace identifies the case, and EXPECT instead of ASSERT lets the remaining
    // cases run after a mismatch.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        const Failure failure = failureOf(each.content);
        EXPECT_EQ(failure.kind, each.kind);
        EXPECT_EQ(failure.message, each.message);
        EXPECT_EQ(failure.hasRoot, each.hasRoot);
    }
}

// The three stages fail with different messages: the file is absent, it exists but cannot be read,
// or its content is not a JSON object. The steps share one folder and run in this order, each
// changing what lies at the path.
TEST_F(LauncherConfigurationTest, theFileMustExistBeReadableAndHoldAnObject)
{
    const Path folder(m_folder.path());
    const std::string path = m_folder.filePath(fileName);
    // Reads the folder as it stands, without writing a file first as read() does. Only
    // ConfigurationParsingError is caught, so another kind of error fails the test.
    auto messageOf = [&folder] {
        try {
            static_cast<void>(readLauncherConfiguration(folder));
        } catch (const ConfigurationParsingError& error) {
            return error.message();
        }
        return std::string("no error");
    };
    // Nothing has been written to the folder yet.
    EXPECT_EQ(messageOf(), "The launcher game configuration file '" + path + "' doesn't exist.");
    // This line is logged although the file is absent, so it must be written before the check that
    // fails.
    EXPECT_TRUE(m_log.contains("Reading the launcher game configuration file '" + path + "'."));

    // A folder under the file's name exists but cannot be read as a file, which reaches the second
    // failure without changing permissions.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    EXPECT_EQ(messageOf(), "Failed to read the launcher game configuration file '" + path + "'.");
    // The name has to be free again before writeFile can create a real file there.
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(path)));

    // "[1,2]" is valid JSON, yet it gives the same message as broken text because the top level
    // has to be an object.
    for (const std::string content : {"", "not json", "[1,2]", "{\"revision\":"}) {
        SCOPED_TRACE(content);
        m_folder.writeFile(fileName, content);
        EXPECT_EQ(messageOf(), "Failed to parse the launcher game configuration file '" + path + "'.");
    }
}

// A file of this revision has one path and no descriptions, so the reader supplies "default" both
// as the description of the executable and as the fallback.
TEST_F(LauncherConfigurationTest, revisionOneHasOneDefaultExecutable)
{
    // No revision, or a null one, means revision 1 even when later members are present.
    for (const std::string revision : {"", R"("revision":null,)", R"("revision":1,)"}) {
        SCOPED_TRACE(revision);
        // The "editions" and "executables" lists are empty, which would be an error in revision 2
        // or 3 respectively; here they are ignored. The numeric game ID 5 is accepted and becomes
        // the text "5".
        const LauncherConfiguration configuration = read("{" + revision
            + R"("executablePath":"Game.exe","gameId":5,"platform":"epic","editions":[],"executables":[]})");
        EXPECT_EQ(configuration.revision, 1U);
        // Stops before begin() is dereferenced on an empty map.
        ASSERT_EQ(configuration.executables.size(), 1U);
        const auto& [description, location] = *configuration.executables.begin();
        EXPECT_EQ(description.text(), QStringLiteral("default"));
        // A path without a folder part gets "." as its folder, meaning the game folder itself.
        EXPECT_EQ(location.directoryPath.text(), ".");
        EXPECT_EQ(location.fileName, QStringLiteral("Game.exe"));
        EXPECT_EQ(configuration.initialGameId.text(), QStringLiteral("5"));
        EXPECT_EQ(configuration.platform.value(), "epic");
        EXPECT_EQ(configuration.fallback.text(), QStringLiteral("default"));
        EXPECT_TRUE(configuration.editions.empty());
    }
    EXPECT_TRUE(m_log.contains("Read the initial game ID '5' from the game configuration file."));
    EXPECT_TRUE(m_log.contains("Read the initial game platform 'epic' from the game configuration file."));

    // The path is split at its last slash: "bin/x64/Game.exe" gives the folder "bin/x64" and the
    // file "Game.exe". An empty game ID is accepted, unlike a null one, and the platform may be a
    // name other than the well-known stores.
    const LauncherConfiguration nested
        = read(R"({"executablePath":"bin/x64/Game.exe","gameId":"","platform":"some-store"})");
    const ExecutableLocation& location = nested.executables.begin()->second;
    EXPECT_EQ(location.directoryPath.text(), "bin/x64");
    EXPECT_EQ(location.fileName, QStringLiteral("Game.exe"));
    EXPECT_TRUE(nested.initialGameId.text().isEmpty());
    EXPECT_EQ(nested.platform.value(), "some-store");
}

// The entries of "editions" end up in executables, keyed by the edition name, and the editions
// member of the result stays empty.
TEST_F(LauncherConfigurationTest, revisionTwoListsItsExecutablesAsEditions)
{
    // The revision is given as the text "2" and still selects revision 2, because the text
    // converts to a number; "two" in the failure table does not. The second edition has an empty
    // name, which this revision allows, whereas revision 3 refuses a blank description.
    const LauncherConfiguration configuration
        = read(R"({"revision":"2","gameId":"grimoval3","platform":"niv",)"
               R"("fallback":"nowhere","editions":[)"
               R"({"edition":"DirectX 12","executable":{"directoryPath":"bin/dx12","fileName":"g3.exe"}},)"
               R"({"edition":"","executable":{"directoryPath":"bin","fileName":"g3.exe"}}]})");
    EXPECT_EQ(configuration.revision, 2U);
    ASSERT_EQ(configuration.executables.size(), 2U);
    // at() throws when the key is absent, so each lookup also checks that the description was
    // stored as written.
    EXPECT_EQ(fmt::format("{}", configuration.executables.at(ExecutableDescription(QStringLiteral("DirectX 12")))),
        "bin/dx12/g3.exe");
    EXPECT_EQ(fmt::format("{}", configuration.executables.at(ExecutableDescription(QString()))), "bin/g3.exe");
    // The fallback need not name one of the executables.
    EXPECT_EQ(configuration.fallback.text(), QStringLiteral("nowhere"));
    EXPECT_TRUE(configuration.editions.empty());
    EXPECT_TRUE(m_log.contains("Read the revision '2' from the game configuration file."));
    // The count covers the entry with the empty name too.
    EXPECT_TRUE(m_log.contains("Read 2 editions from the game configuration file."));
    EXPECT_TRUE(
        m_log.contains("Read 'DirectX 12' edition that executes 'bin/dx12/g3.exe' from the game configuration file."));
    EXPECT_TRUE(m_log.contains("Read the fallback edition 'nowhere' from the game configuration file."));
}

// The number of entries is logged before the check for an empty list throws, so the log shows why
// the file was refused. The order of those two steps in the reader matters here.
TEST_F(LauncherConfigurationTest, anEmptyListIsCountedBeforeItFails)
{
    // The failure itself is covered by the table of cases; here only the log line it leaves behind
    // counts.
    static_cast<void>(failureOf(revision2("[]")));
    EXPECT_TRUE(m_log.contains("Read 0 editions from the game configuration file."));
    static_cast<void>(failureOf(revision3("[]")));
    EXPECT_TRUE(m_log.contains("Read 0 executables from the game configuration file."));
}

// Descriptions are compared without trimming, so " DX12 " and "DX12" are two keys and not a
// duplicate. Spaces matter just when there is nothing else: a description of blanks alone is
// refused.
TEST_F(LauncherConfigurationTest, revisionThreeKeepsDescriptionsAsWritten)
{
    const LauncherConfiguration configuration
        = read(revision3(R"([{"description":" DX12 ","executable":{"directoryPath":"bin/dx12","fileName":"a.exe"}},)"
                         R"({"description":"DX12","executable":{"directoryPath":"./bin","fileName":"a.exe"}}])"));
    EXPECT_EQ(configuration.revision, 3U);
    ASSERT_EQ(configuration.executables.size(), 2U);
    EXPECT_EQ(
        configuration.executables.at(ExecutableDescription(QStringLiteral(" DX12 "))).directoryPath.text(), "bin/dx12");
    // The leading "./" is kept; the folder is stored as written, not reduced to "bin".
    EXPECT_EQ(
        configuration.executables.at(ExecutableDescription(QStringLiteral("DX12"))).directoryPath.text(), "./bin");
    EXPECT_TRUE(configuration.editions.empty());
    EXPECT_TRUE(m_log.contains("Read ' DX12 ' that executes 'bin/dx12/a.exe' from the game configuration file."));
    // An absent "editions" member and an empty list both give no editions, but the log tells them
    // apart: "does not define" here, "does not contain" for the empty list below.
    EXPECT_TRUE(m_log.contains("The game configuration file does not define any editions."));

    const LauncherConfiguration withoutEditions = read(revision3WithEditions("[]"));
    EXPECT_TRUE(withoutEditions.editions.empty());
    EXPECT_TRUE(m_log.contains("The game configuration file does not contain any editions."));
}

// Five editions go in and four come out. The second "B" has one DLC like the first, so it is
// dropped without an error, and the first one's DLC "b1" remains. The second "C" has three DLCs
// against one, so both stay. Duplicate edition names in revision 2 are an error instead.
TEST_F(LauncherConfigurationTest, editionsAreOrderedByDlcCountThenNameAndEquivalentOnesDropped)
{
    const LauncherConfiguration configuration = read(revision3WithEditions(
        R"([)"
        R"({"name":"B","dlcs":[{"dlc":"b1","path":"dlc/b1"}]},)"
        R"({"name":"A","dlcs":[{"dlc":"a1","path":"dlc/a1"},{"dlc":"a2","path":"dlc/a2"}]},)"
        R"({"name":"C","dlcs":[{"dlc":"c1","path":"dlc/c1/"}]},)"
        R"({"name":"B","dlcs":[{"dlc":"other","path":"dlc/other"}]},)"
        R"({"name":"C","dlcs":[{"dlc":"c1","path":"c1"},{"dlc":"c2","path":"c2"},{"dlc":"c3","path":"c3"}]}])"));
    std::vector<std::string> editions;
    for (const GameEdition& edition : configuration.editions) {
        // Flattens an edition to one line, such as "A: a1=dlc/a1 a2=dlc/a2", so that the order of
        // the editions, their DLCs and the folders are checked in a single comparison.
        std::string text = edition.name().toStdString() + ":";
        for (const auto& [dlc, folder] : edition.dlcs()) {
            text += " " + dlc.toStdString() + "=" + folder.text();
        }
        editions.push_back(text);
    }
    // The DLC counts run 1, 1, 2, 3, with the name deciding between the first two. The folder
    // written as "dlc/c1/" comes back without its trailing slash.
    EXPECT_EQ(editions,
        (std::vector<std::string>{"B: b1=dlc/b1", "C: c1=dlc/c1", "A: a1=dlc/a1 a2=dlc/a2", "C: c1=c1 c2=c2 c3=c3"}));
    EXPECT_TRUE(m_log.contains("Read the edition 'A' from the game configuration file."));
    EXPECT_TRUE(m_log.contains("Read 2 DLCs from the game configuration file."));
    EXPECT_TRUE(m_log.contains("Read 'a2' DLC that is located in 'dlc/a2' from the game configuration file."));
}

// No folder and an empty folder text both mean the current folder. The empty text needs this
// treatment because a Path cannot be empty, as the PathError cases above show. A given folder is
// used as it is, apart from a trailing slash, which is dropped.
TEST(GameFolder, isTheOptionsFolderElseTheCurrentOne)
{
    EXPECT_EQ(gameFolder({}).text(), ".");
    EXPECT_EQ(gameFolder(std::string()).text(), ".");
    EXPECT_EQ(gameFolder(std::string("/games/vantor/")).text(), "/games/vantor");
}

} // namespace
} // namespace zel::configuration
