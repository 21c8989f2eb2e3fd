/*
 * These tests pin what a Path keeps of the text it is given, which texts it refuses, and how it
 * compares, joins, normalises and formats. Refusals are checked through the full message:
 * constructionMessage turns the PathError of a construction into text, and illegalCharacterMessage
 * and emptyPathMessage supply the expected wording. Construction only trims a trailing separator,
 * while cleaning and resolving against the current folder show up in equality and in normalised().
 */
#include "zel/file_system/Path.h"

#include "zel/file_system/PathError.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <string>

namespace zel::file_system {
namespace {

// Returns the text of the PathError, or "no error" when the construction succeeds, so a text
// accepted by mistake shows up as a plain mismatch of strings in the calling test.
std::string constructionMessage(const std::string& text)
{
    try {
        static_cast<void>(Path(text));
    } catch (const PathError& error) {
        return error.message();
    }
    return "no error";
}

// The path is quoted exactly as it was given, before a trailing separator is dropped, so callers
// pass the original text.
std::string illegalCharacterMessage(const std::string& path, char character)
{
    return "Failed performing an operation upon the path '" + path
        + "'.\nSpecific Reason: Cannot contain the file-system illegal character '" + character + "'.";
}

const std::string emptyPathMessage
    = "Failed performing an operation upon the path ''.\nSpecific Reason: The path cannot be empty.";

struct StoredCase {
    std::string given;
    std::string stored;
};

class PathStoredText : public ::testing::TestWithParam<StoredCase> { };

TEST_P(PathStoredText, dropsOneTrailingSeparatorAndKeepsTheRest)
{
    EXPECT_EQ(Path(GetParam().given).text(), GetParam().stored);
}

// Only one separator goes, and only at the end: "/games//" becomes "/games/", not "/games". A lone
// "/" stays although it ends with a separator, and "." is stored as it stands, without being
// resolved.
INSTANTIATE_TEST_SUITE_P(Construction, PathStoredText,
    ::testing::Values(StoredCase{"/", "/"}, StoredCase{"//", "/"}, StoredCase{"/games/", "/games"},
        StoredCase{"/games//", "/games/"}, StoredCase{"games/", "games"}, StoredCase{"/games", "/games"},
        // The backslash is an ordinary character here, like the colon.
        StoredCase{"C:\\Games\\", "C:\\Games\\"}, StoredCase{"\\", "\\"}, StoredCase{"a:b:c", "a:b:c"},
        StoredCase{"\\\\server\\share", "\\\\server\\share"}, StoredCase{"/spiele/über", "/spiele/über"},
        StoredCase{".", "."}));

TEST(PathConstruction, anEmptyTextIsRefusedWithItsReason)
{
    EXPECT_EQ(constructionMessage(""), emptyPathMessage);
}

struct IllegalCase {
    std::string text;
    char reported;
};

class PathIllegalCharacter : public ::testing::TestWithParam<IllegalCase> { };

TEST_P(PathIllegalCharacter, isRefusedNamingTheWholeTextAndTheFirstInPriorityOrder)
{
    EXPECT_EQ(constructionMessage(GetParam().text), illegalCharacterMessage(GetParam().text, GetParam().reported));
}

// With several forbidden characters in one text the message names just one. The cases fix part of
// the order: '<' goes before '|', and '"' before '?' before '*'. So "?*\"" reports '"' although it
// stands last. The colon in "a\"b:c" plays no part, since it is allowed.
INSTANTIATE_TEST_SUITE_P(Construction, PathIllegalCharacter,
    ::testing::Values(IllegalCase{"a<b", '<'}, IllegalCase{"a>b", '>'}, IllegalCase{"a\"b:c", '"'},
        IllegalCase{"a|b/c", '|'}, IllegalCase{"/x/y?z", '?'}, IllegalCase{"*/x", '*'},
        // Priority goes by the character, not by its place in the text.
        IllegalCase{"x<y|z", '<'}, IllegalCase{"x|y<z", '<'}, IllegalCase{"?*\"", '"'}, IllegalCase{"*?", '?'},
        IllegalCase{"a/b/c>", '>'}));

TEST(PathEquality, comparesAbsoluteCleanedFormsCaseSensitively)
{
    // Repeated separators, "." and the trailing separator all vanish before the comparison, so
    // both sides come down to "/games/foo".
    EXPECT_EQ(Path("/games/foo"), Path("/games//./foo/"));
    EXPECT_EQ(Path("/games/bar/../foo"), Path("/games/foo"));
    EXPECT_NE(Path("/games/foo"), Path("/Games/Foo"));
    EXPECT_NE(Path("/foo"), Path("/foo2"));
}

TEST(PathEquality, resolvesRelativeTextsAgainstTheCurrentFolder)
{
    // The expectation is built from the folder the test process runs in, so the test holds
    // wherever it is started.
    const std::string current = QDir::currentPath().toStdString();
    EXPECT_EQ(Path("a/b"), Path(current + "/a/b"));
    EXPECT_EQ(Path("."), Path(current));
}

TEST(PathNormalised, isAbsoluteAndCleanedWithoutChangingCase)
{
    // Cleaning takes "Bar/.." out as a pair and leaves "/Games/Foo", with the capital letters
    // untouched.
    EXPECT_EQ(Path("/Games/./Foo//Bar/../").normalised().text(), "/Games/Foo");
    EXPECT_EQ(Path("x").normalised().text(), QDir::currentPath().toStdString() + "/x");
}

TEST(PathJoin, putsOneSeparatorBetweenAndAppliesTheRulesToTheWhole)
{
    EXPECT_EQ((Path("/x") / "y").text(), "/x/y");
    // The right part loses its own trailing separator when it becomes a Path, so "y/z" is what
    // gets joined.
    EXPECT_EQ((Path("/x") / Path("y/z/")).text(), "/x/y/z");
    // A right part that starts with a separator leaves two in a row.
    EXPECT_EQ((Path("/x") / "/y").text(), "/x//y");
    EXPECT_EQ((Path("/x") / std::string("y/")).text(), "/x/y");
}

TEST(PathJoin, validatesTheRightPartOnItsOwnFirst)
{
    EXPECT_THROW(static_cast<void>(Path("/x") / ""), PathError);
    // The message is compared as well as the type: it must name the right part alone, here the
    // empty text, and not the joined "/x/".
    try {
        static_cast<void>(Path("/x") / std::string());
        FAIL() << "an empty right part was joined";
    } catch (const PathError& error) {
        EXPECT_EQ(error.message(), emptyPathMessage);
    }
    try {
        static_cast<void>(Path("/x") / "a?b");
        FAIL() << "a forbidden character was joined";
    } catch (const PathError& error) {
        // The reported path is "a?b" and not "/x/a?b", which shows that the right part was checked
        // before the join.
        EXPECT_EQ(error.message(), illegalCharacterMessage("a?b", '?'));
    }
}

TEST(PathFormatter, writesTheStoredTextOrTheNormalisedForm)
{
    // Storing drops the last separator but keeps "..", which tells the two formats apart: "{}"
    // gives "/Foo/../Bar", while "{:n}" resolves it to "/Bar".
    const Path path("/Foo/../Bar/");
    EXPECT_EQ(fmt::format("{}", path), "/Foo/../Bar");
    EXPECT_EQ(fmt::format("{:n}", path), "/Bar");
    // Width and alignment work as for a string: "/a" has two characters, so four spaces fill it up
    // to six.
    EXPECT_EQ(fmt::format("[{:>6}]", Path("/a")), "[    /a]");
}

TEST(PathError, leavesOutTheReasonLineWhenThereIsNoReason)
{
    // An empty reason leaves out the line break too, so the message ends with the full stop after
    // the path.
    EXPECT_EQ(PathError("/x", "").message(), "Failed performing an operation upon the path '/x'.");
    EXPECT_EQ(
        PathError("/x", "gone").message(), "Failed performing an operation upon the path '/x'.\nSpecific Reason: gone");
}

} // namespace
} // namespace zel::file_system
