/*
 * Writes paths holding awkward bytes to a move record and to a move commit on disk, reads them
 * back and expects the same bytes. Both tests push the one list oddPaths through a writer and then
 * the matching reader, so a loss in either half shows as a mismatch. Each test works in its own
 * temporary folder and shares nothing else.
 */
#include "zel/updater_components/RecordTexts.h"

#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveRecord.h"

#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

// Relative paths a file of a component may have on Linux, where a name is any bytes but "/" and
// NUL: Latin-1 bytes, stray continuation bytes after the characters the writer escapes, cut-off,
// overlong and surrogate sequences, and valid UTF-8.
const std::vector<std::string> oddPaths{
    "gui/2\xbd.html",
    "quote\"\x80/back\\\xbf",
    "tab\there\x9f/new\nline\x01",
    "\xed\xa0\x80\xc0\xaf/\xe2\x82/\xf4\x90\x80\x80\xff",
    "\xc3\xa9t\xc3\xa9/\xf0\x9f\x98\x80 \\uDC80",
};

TEST(RecordTexts, aMoveRecordReadsBackEveryPathItWrote)
{
    const test_support::TemporaryFolder folder;
    const std::string path = folder.filePath("records/desktop-zel-launcher.json");
    // The second list is the first one reversed, so a reader that swapped the two lists or lost
    // their order would fail.
    writeMoveRecord({oddPaths, {oddPaths.rbegin(), oddPaths.rend()}}, path);
    const MoveRecord read = readMoveRecord(path);
    EXPECT_EQ(read.replaced, oddPaths);
    EXPECT_EQ(read.created, std::vector<std::string>(oddPaths.rbegin(), oddPaths.rend()));
}

TEST(RecordTexts, aMoveCommitReadsBackEveryPathItWrote)
{
    const test_support::TemporaryFolder folder;
    CommittedComponent component;
    component.id = "desktop-zel-launcher";
    // The trailing backslash lands directly before the "/" that joins a relative path, and a quote
    // stands before a stray byte, so escaping is also tried where the parts meet.
    component.installPath = folder.filePath("ZEL 2\xbd \"\x80\\");
    component.channel = "master";
    component.version = "2.0.0.0";
    for (const std::string& relative : oddPaths) {
        component.files.push_back(component.installPath + "/" + relative);
        component.symlinks.emplace(component.installPath + "/link " + relative, "../" + relative);
        component.oldFiles.push_back(component.installPath + "/old " + relative);
        component.oldSymlinks.push_back(component.installPath + "/old link " + relative);
    }
    component.moved = true;
    writeMoveCommit({{component}}, folder.path());

    const auto read = readMoveCommit(moveCommitPath(folder.path()));
    // Stops the test here on failure, because value() and front() below need a commit with one
    // component.
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read.value().components.size(), 1U);
    const CommittedComponent& back = read.value().components.front();
    EXPECT_EQ(back.id, component.id);
    EXPECT_EQ(back.installPath, component.installPath);
    EXPECT_EQ(back.files, component.files);
    EXPECT_EQ(back.symlinks, component.symlinks);
    EXPECT_EQ(back.oldFiles, component.oldFiles);
    EXPECT_EQ(back.oldSymlinks, component.oldSymlinks);
    EXPECT_TRUE(back.moved);
}

} // namespace
} // namespace zel::updater_components
