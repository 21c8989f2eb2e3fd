/*
 * Feeds hand-written JSON text to parseManifest and checks what it fills in, what it refuses and
 * what it logs on failure; the path and channel helpers are also called directly. The parser tests
 * build their input from fileEntry and literal JSON, then go through parse, which gathers the
 * parser's output arguments into one Parsed value. Rejected paths are checked both in the helpers
 * and in the parser, so the two have to agree on them. No state passes from one test to another,
 * so they can run in any order.
 */
#include "zel/updater_components/ManifestParser.h"
#include "zel/updater_components/ManifestPaths.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include "tests/support/common/CapturingChannel.h"
#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zel::updater_components {
namespace {

// Must stay 64 hex digits: the failure table shows that "abc" and 64 times 'g' are refused as
// sha256. The hash member is looser, since "h" is accepted in the full manifest test.
const std::string sha = std::string(64, 'a');
const std::string md5 = std::string(32, 'b');

// The path is pasted into the JSON unescaped, so callers must double each backslash for JSON. The
// C++ literal "gui\\\\js" becomes gui\\js in the text and gui\js once parsed.
std::string fileEntry(const std::string& path)
{
    return R"({"resource": "r", "hash": ")" + md5 + R"(", "path": ")" + path + R"(", "size": 1, "sha256": ")" + sha
        + R"("})";
}

// The starting values differ from the defaults expected of the parser: version "unset" against "",
// forceUpdate true against false. A parser that left these outputs untouched would therefore fail
// the defaults test.
struct Parsed {
    bool ok = false;
    std::string version = "unset";
    UpdatableFiles files;
    UpdatableSymlinks symlinks;
    std::string baseUri;
    bool forceUpdate = true;
};

Parsed parse(const std::string& text)
{
    Parsed parsed;
    parsed.ok = parseManifest(
        text, "files.example.test", parsed.version, parsed.files, parsed.symlinks, parsed.baseUri, parsed.forceUpdate);
    return parsed;
}

TEST(ManifestParserTest, fullManifestFillsEveryField)
{
    // Beyond plain values, this covers a size written as the string "1024" and the unknown members
    // "extra" and "other", which must not make the parse fail.
    const auto parsed = parse(R"({"version": "1.2.3", "baseURI": "https://cdn.test/c", "forceUpdate": true,
        "files": [)"
        + fileEntry("bin/a.exe") + R"(, {"resource": "x", "hash": "h", "path": "b\\c.dll", "size": "1024", "sha256": ")"
        + sha + R"("}],
        "symlinks": [{"path": "lib/link", "target": "../a", "extra": 1}], "other": {}})");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.version, "1.2.3");
    EXPECT_EQ(parsed.baseUri, "https://cdn.test/c");
    EXPECT_TRUE(parsed.forceUpdate);
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(parsed.files.size(), 2U);
    EXPECT_EQ(parsed.files[0]->path, "bin/a.exe");
    EXPECT_EQ(parsed.files[0]->resource, "r");
    EXPECT_EQ(parsed.files[0]->hash, md5);
    EXPECT_EQ(parsed.files[0]->sha256, sha);
    EXPECT_EQ(parsed.files[0]->size, 1U);
    // Parsing keeps the manifest's own separator; it is turned into a slash only when the path is
    // joined to a base.
    EXPECT_EQ(parsed.files[1]->path, "b\\c.dll");
    EXPECT_EQ(parsed.files[1]->size, 1024U);
    ASSERT_EQ(parsed.symlinks.size(), 1U);
    EXPECT_EQ(parsed.symlinks[0]->path, "lib/link");
    EXPECT_EQ(parsed.symlinks[0]->target, "../a");
}

TEST(ManifestParserTest, optionalMembersTakeDefaultsOrConvert)
{
    auto parsed = parse(R"({"files": []})");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.version, "");
    EXPECT_EQ(parsed.baseUri, "https://files.example.test");
    EXPECT_FALSE(parsed.forceUpdate);
    EXPECT_TRUE(parsed.files.empty());
    EXPECT_TRUE(parsed.symlinks.empty());

    // A number becomes its text, the string "true" becomes a true flag, and a null baseURI counts
    // as absent.
    parsed = parse(R"({"version": 3, "forceUpdate": "true", "baseURI": null, "files": []})");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.version, "3");
    EXPECT_TRUE(parsed.forceUpdate);
    EXPECT_EQ(parsed.baseUri, "https://files.example.test");

    // An array can't be converted to a flag, yet it yields false instead of failing the manifest.
    parsed = parse(R"({"forceUpdate": [], "files": []})");
    ASSERT_TRUE(parsed.ok);
    EXPECT_FALSE(parsed.forceUpdate);
}

TEST(ManifestParserTest, malformedManifestsFailWithTheLastGoodEntry)
{
    // Placed ahead of the faulty part in many cases, so that the log has to name "first" rather
    // than an empty entry.
    const std::string good = fileEntry("first");
    const std::string withSha = R"(", "sha256": ")" + sha + R"("})";
    const struct {
        std::string text;
        // Path of the last accepted entry as the manifest spells it, or empty if none was
        // accepted. It can belong to a symlink: when lib\link repeats lib/link, the log names
        // lib/link.
        std::string lastEntry;
    } cases[] = {
        {"not json", ""},
        {"[]", ""},
        {"{}", ""},
        {R"({"files": null})", ""},
        {R"({"baseURI": "http://cdn.test/c", "files": []})", ""},
        {R"({"baseURI": "ftp://cdn.test/c", "files": []})", ""},
        {R"({"files": {}})", ""},
        {R"({"files": [1]})", ""},
        {R"({"files": [)" + good + R"(, {"resource": "r", "hash": 5, "path": "p", "size": 1, "sha256": ")" + sha
                + R"("}]})",
            "first"},
        {R"({"files": [)" + good + R"(, {"resource": "r", "hash": "h", "path": "p", "sha256": ")" + sha + R"("}]})",
            "first"},
        {R"({"files": [{"resource": "r", "hash": "h", "path": "p", "size": -1, "sha256": ")" + sha + R"("}]})", ""},
        {R"({"files": [{"resource": "r", "hash": "h", "path": "p", "size": 1, "sha256": null}]})", ""},
        {R"({"files": [{"resource": "r", "hash": "h", "path": "p", "size": 1, "sha256": ""}]})", ""},
        {R"({"files": [{"resource": "r", "hash": "h", "path": "p", "size": 1, "sha256": "abc"}]})", ""},
        {R"({"files": [{"resource": "r", "hash": "h", "path": "p", "size": 1, "sha256": ")" + std::string(64, 'g')
                + R"("}]})",
            ""},
        {R"({"files": [)" + good + R"(], "symlinks": [{"source": "a", "target": "b"}]})", "first"},
        {R"({"files": [)" + good + R"(], "symlinks": {}})", "first"},
        {R"({"files": [)" + good + R"(], "symlinks": [{"path": "a"}]})", "first"},
        // A path is a file's: one written as a folder, or one that an earlier entry names in
        // another spelling, fails the manifest.
        {R"({"files": [)" + good + ", " + fileEntry("gui/js/app.js/") + "]}", "first"},
        {R"({"files": [)" + good + ", " + fileEntry("gui\\\\js\\\\app.js\\\\") + "]}", "first"},
        {R"({"files": [)" + fileEntry("gui\\\\js/") + "]}", ""},
        {R"({"files": [)" + good + ", " + fileEntry("gui/js/app.js") + ", " + fileEntry("gui\\\\js\\\\app.js") + "]}",
            "gui/js/app.js"},
        {R"({"files": [)" + fileEntry("gui//js/app.js") + ", " + fileEntry("gui/js/app.js") + "]}", "gui//js/app.js"},
        {R"({"files": [)" + good + ", " + fileEntry("first") + "]}", "first"},
        {R"({"files": [)" + good + R"(], "symlinks": [{"path": "lib/link/", "target": "t"}]})", "first"},
        {R"({"files": [)" + good
                + R"(], "symlinks": [{"path": "lib/link", "target": "a"}, {"path": "lib\\link",)"
                  R"( "target": "b"}]})",
            "lib/link"},
        {R"({"files": [)" + good + R"(], "symlinks": [{"path": "first", "target": "t"}]})", "first"},
        // Nor can a file be a folder on another entry's path, in either order.
        {R"({"files": [)" + fileEntry("gui") + ", " + fileEntry("gui\\\\js\\\\app.js") + "]}", "gui"},
        {R"({"files": [)" + fileEntry("gui/js/app.js") + ", " + fileEntry("gui-x") + ", " + fileEntry("gui/js") + "]}",
            "gui-x"},
        {R"({"files": [)" + good + R"(], "symlinks": [{"path": "first/inside", "target": "t"}]})", "first"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        // Has to exist before parse runs to collect its messages. A new one per case keeps lines
        // from earlier cases out of the count.
        const test_support::LogCapture capture{"Default"};
        const auto parsed = parse(testCase.text);
        EXPECT_FALSE(parsed.ok);
        const auto lines = capture.texts();
        // Guards the unsigned size() - 2 below, which would wrap round with fewer than two lines.
        ASSERT_GE(lines.size(), 2U);
        EXPECT_NE(lines[lines.size() - 2].find(
                      "Error encountered while parsing files JSON; last successfully parsed entry: \""
                      + testCase.lastEntry + "\". Exception: "),
            std::string::npos)
            << lines[lines.size() - 2];
        EXPECT_NE(
            lines.back().find("JSON string for which parsing failed: \"" + testCase.text + "\""), std::string::npos);
    }
}

// Files here are told apart by the letter case of their names.
TEST(ManifestParserTest, namesThatDifferOnlyInLetterCaseAreTwoFiles)
{
    // Separators are treated as equal but letters are not, so these three remain distinct even
    // after GUI\app.js is read as GUI/app.js.
    const auto parsed = parse(R"({"files": [)" + fileEntry("gui/App.js") + ", " + fileEntry("GUI\\\\app.js") + ", "
        + fileEntry("gui/app.js") + "]}");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.files.size(), 3U);
}

TEST(ManifestParserTest, pathsThatLeaveTheFolderFailTheWholeManifest)
{
    // Staying inside the folder is not enough: "a/.." and "./a" are refused for their dot parts
    // alone. The last item needs its explicit length, as the string would otherwise end at the
    // null character and become plain "a".
    const std::string unsafe[] = {"", "/etc/passwd", "\\\\server\\share", "C:\\Windows\\x.dll", "C:x", "a:b", "..",
        "../x", "a/../../x", "a\\..\\..\\x", ".", "./a", "a/./b", "a/..", "a/.", std::string("a\0b", 3)};
    for (const auto& path : unsafe) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(updater_shared::isSafeManifestPath(path));
        EXPECT_THROW(static_cast<void>(updater_shared::joinManifestPath("/install/component", path)),
            error_handling::TracedError);
        // Escapes the path for JSON. Without this, a\..\..\x would fail as malformed JSON and
        // prove nothing about the path check.
        std::string escaped;
        for (const char character : path) {
            if (character == '\\') {
                escaped += "\\\\";
            } else if (character == '\0') {
                escaped += "\\u0000";
            } else {
                escaped += character;
            }
        }
        const test_support::LogCapture capture{"Default"};
        // The valid "ok" entry comes first, so one bad path must fail the manifest even after a
        // good entry.
        auto parsed = parse(R"({"files": [)" + fileEntry("ok") + ", " + fileEntry(escaped) + "]}");
        EXPECT_FALSE(parsed.ok);
        parsed = parse(R"({"files": [], "symlinks": [{"path": ")" + escaped + R"(", "target": "t"}]})");
        EXPECT_FALSE(parsed.ok);
    }
}

// Dots that are only part of a name, as in "..a/b..", are allowed. "bin/" also passes here,
// although parseManifest refuses a trailing separator on a file or symlink path.
TEST(ManifestParserTest, safePathsJoinUnderTheBase)
{
    const struct {
        std::string path;
        std::string joined;
    } cases[] = {
        {"a", "/install/component/a"},
        {"bin/a.exe", "/install/component/bin/a.exe"},
        {"bin\\sub\\a.dll", "/install/component/bin/sub/a.dll"},
        {"..a/b..", "/install/component/..a/b.."},
        {"a//b", "/install/component/a/b"},
        {"bin/", "/install/component/bin"},
        {"bin\\sub\\", "/install/component/bin/sub"},
    };
    // Every way of writing the base joins alike, whether it is written in its normal form or not.
    const std::string bases[] = {"/install/component/", "/install/component", "/install//component",
        "/install/./component/.", "/install/other/../component"};
    for (const auto& testCase : cases) {
        EXPECT_TRUE(updater_shared::isSafeManifestPath(testCase.path)) << testCase.path;
        for (const auto& base : bases) {
            EXPECT_EQ(updater_shared::joinManifestPath(base, testCase.path).string(), testCase.joined)
                << base << " + " << testCase.path;
        }
    }
}

TEST(ManifestParserTest, manifestPathUsesAValidChannelOrMaster)
{
    EXPECT_EQ(manifestPath("desktop-zel-updater", "master"), "desktop-zel-updater/7/master/files-windows.json");
    EXPECT_EQ(manifestPath("desktop-zel-launcher", "beta-2"), "desktop-zel-launcher/7/beta-2/files-windows.json");
    // Covers an empty name, separators, a percent sign, excess length and non-ASCII bytes; each
    // falls back to "master" instead of throwing.
    for (const std::string& channel :
        std::vector<std::string>{"", "../x", "a/b", "b%2F", std::string(65, 'a'), "\xc3\xa9"}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(updater_shared::validateChannel(channel), "master");
    }
    // The upper limit from the accepted side: 64 characters come back unchanged, while the 65
    // above do not.
    EXPECT_EQ(updater_shared::validateChannel(std::string(64, 'a')), std::string(64, 'a'));
}

} // namespace
} // namespace zel::updater_components
