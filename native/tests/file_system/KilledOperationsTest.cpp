#include "zel/file_system/DeleteMoveCopy.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"
#include "tests/support/common/KillHarness.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

using namespace fixtures;

// What a tree holds, by relative path ("" for the top): a folder, a file's content or a link's
// target.
using Tree = std::map<std::string, std::string>;

// Empty when nothing is at the path.
std::optional<Tree> treeAt(const std::string& path)
{
    if (!present(path)) {
        return std::nullopt;
    }
    Tree tree;
    const std::function<void(const std::string&, const std::string&)> take
        = [&](const std::string& at, const std::string& relative) {
              struct stat status { };
              ::lstat(at.c_str(), &status);
              if (S_ISLNK(status.st_mode)) {
                  tree[relative] = "link " + std::filesystem::read_symlink(at).string();
              } else if (S_ISDIR(status.st_mode)) {
                  tree[relative] = "folder";
                  for (const std::string& name : namesIn(at)) {
                      take(at + "/" + name, relative.empty() ? name : relative + "/" + name);
                  }
              } else {
                  tree[relative] = "file " + contentOf(at);
              }
          };
    take(path, "");
    return tree;
}

// Writes the tree at the path: "a/b.txt" -> "content" for a file, "a/sub/" -> "" for a folder.
void build(const std::string& path, const std::map<std::string, std::string>& entries)
{
    for (const auto& [relative, content] : entries) {
        const std::string full = relative.empty() ? path : path + "/" + relative;
        if (full.back() == '/') {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(full)));
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(full.substr(0, full.rfind('/')))));
        std::ofstream(full, std::ios::binary) << content;
    }
}

void clear(const std::string& path)
{
    unlockAll(path);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
}

// Entries beside the named ones that a user would see: anything left behind must be hidden.
std::vector<std::string> visibleLeftovers(const std::string& folder, const std::vector<std::string>& expected)
{
    std::vector<std::string> leftovers;
    for (const std::string& name : namesIn(folder)) {
        if (name.front() != '.' && std::find(expected.begin(), expected.end(), name) == expected.end()) {
            leftovers.push_back(name);
        }
    }
    return leftovers;
}

const std::map<std::string, std::string> oldTree{
    {"old.txt", "old"}, {"deep/older.txt", "older"}, {"deep/empty/", ""}, {"keep.txt", "old keep"}};
const std::map<std::string, std::string> newTree{
    {"new.txt", "new"}, {"sub/inner.txt", "inner"}, {"keep.txt", "new keep"}};
const std::map<std::string, std::string> oldFile{{"", "the old file"}};
const std::map<std::string, std::string> newFile{{"", "the new file, longer than the old one"}};

// What the traced children run, on the paths the scenarios give.
const test_support::KillOperationEntry killedMove{
    "move", [](const test_support::EntryArguments& paths) { return [paths] { move(paths.at(0), paths.at(1)); }; }};
const test_support::KillOperationEntry killedCopy{
    "copy", [](const test_support::EntryArguments& paths) { return [paths] { copy(paths.at(0), paths.at(1)); }; }};
const test_support::KillOperationEntry killedWriteInPlace{
    "write in place", [](const test_support::EntryArguments& paths) {
        return [file = paths.at(0)] {
            const int descriptor = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            static_cast<void>(::write(descriptor, "new ", 4));
            static_cast<void>(::write(descriptor, "content", 7));
            ::close(descriptor);
        };
    }};

// A move or copy of `source` over `target`, killed at each of its system calls: the target holds
// the old or the new content, never a mix or nothing; the new content is always somewhere whole;
// nothing visible is left beside.
struct Replacement {
    std::string name;
    // "move" or "copy".
    std::string operation;
    // The source is gone after a complete run.
    bool moves;
    std::map<std::string, std::string> source;
    std::map<std::string, std::string> target;
};

// Runs the replacement from the folder `from` into the folder `to` (each cleared first).
void killReplacement(const Replacement& replacement, const std::string& from, const std::string& to)
{
    SCOPED_TRACE(replacement.name);
    const std::string source = from + "/source";
    const std::string target = to + "/target";
    std::optional<Tree> before;
    std::optional<Tree> after;
    const test_support::KillScenario scenario{[&] {
                                                  clear(from);
                                                  clear(to);
                                                  build(source, replacement.source);
                                                  build(target, replacement.target);
                                              },
        {replacement.operation, {source, target}},
        [&](const test_support::KillRun& run) {
            const auto sourceNow = treeAt(source);
            const auto targetNow = treeAt(target);
            EXPECT_TRUE(targetNow == before || targetNow == after) << "the target holds neither the old nor the new";
            EXPECT_TRUE(targetNow == after || sourceNow == after) << "the source is lost";
            EXPECT_EQ(visibleLeftovers(from, {"source", "target"}), std::vector<std::string>{});
            EXPECT_EQ(visibleLeftovers(to, {"source", "target"}), std::vector<std::string>{});
            if (run.completed()) {
                EXPECT_EQ(targetNow, after);
                EXPECT_EQ(sourceNow.has_value(), !replacement.moves);
            }
        }};
    scenario.prepare();
    before = treeAt(target);
    after = treeAt(source);
    EXPECT_GT(test_support::killAtEachSystemCall(scenario), 0U);
}

using KilledOperationsTest = DeleteMoveCopyTest;

TEST_F(KilledOperationsTest, anInPlaceWriteIsSeenTornSoTheKillsAreReal)
{
    const std::string file = at("file.txt");
    bool torn = false;
    const auto prepare = [&] { folder.writeFile("file.txt", "old"); };
    const test_support::KillOperation writeInPlace{"write in place", {file}};
    const auto check = [&](const test_support::KillRun& run) {
        const std::string content = contentOf(file);
        torn = torn || (content != "old" && content != "new content");
        if (run.completed()) {
            EXPECT_EQ(content, "new content");
        }
    };
    for (const bool fileSystemChangesOnly : {true, false}) {
        torn = false;
        const std::size_t killed
            = test_support::killAtEachSystemCall({prepare, writeInPlace, check}, {fileSystemChangesOnly});
        EXPECT_TRUE(torn);
        // The open and the two writes, or every call.
        EXPECT_EQ(killed == 3, fileSystemChangesOnly) << killed;
    }
}

TEST_F(KilledOperationsTest, aFolderOrFileReplacementLeavesTheOldOrTheNew)
{
    const std::vector<Replacement> replacements{
        {"move a folder over a folder", "move", true, newTree, oldTree},
        {"copy a folder over a folder", "copy", false, newTree, oldTree},
        {"move a file over a folder", "move", true, newFile, oldTree},
        {"move a folder over a file", "move", true, newTree, oldFile},
        {"move a file over a file", "move", true, newFile, oldFile},
        {"copy a file over a file", "copy", false, newFile, oldFile},
    };
    for (const Replacement& replacement : replacements) {
        killReplacement(replacement, at("here"), at("here"));
    }
}

TEST_F(KilledOperationsTest, aCaseOnlyMoveLeavesOneOfTheTwoNames)
{
    std::optional<Tree> content;
    const test_support::KillScenario scenario{[&] {
                                                  clear(at("x"));
                                                  build(at("x/Data"), newTree);
                                              },
        {"move", {at("x/Data"), at("x/data")}},
        [&](const test_support::KillRun& run) {
            const std::vector<std::string> names = namesIn(at("x"));
            ASSERT_EQ(names.size(), 1U);
            EXPECT_TRUE(names.front() == "Data" || names.front() == "data") << names.front();
            EXPECT_EQ(treeAt(at("x/" + names.front())), content);
            if (run.completed()) {
                EXPECT_EQ(names.front(), "data");
            }
        }};
    scenario.prepare();
    content = treeAt(at("x/Data"));
    test_support::killAtEachSystemCall(scenario);
}

using KilledMoveAcrossFileSystemsTest = OtherFileSystemTest;

TEST_F(KilledMoveAcrossFileSystemsTest, leavesTheOldOrTheNewAndKeepsTheSource)
{
    const std::vector<Replacement> replacements{
        {"move a folder over a folder", "move", true, newTree, oldTree},
        {"move a file over a file", "move", true, newFile, oldFile},
    };
    for (const Replacement& replacement : replacements) {
        killReplacement(replacement, at("here"), away("there"));
    }
}

} // namespace
} // namespace zel::file_system
