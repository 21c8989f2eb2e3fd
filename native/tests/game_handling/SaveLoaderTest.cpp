// The save loaders on a save folder of the test's own, with the folders' times set explicitly.

#include "zel/game_handling/GameSaveLoader.h"

#include "tests/support/common/SaveFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zel::game_handling {
namespace {

using Gender = GameData::Gender;
namespace game_ids = environment::game_ids;

using test_support::saveMetadata;

// Protected inheritance puts the folder helpers, such as addSave() and saveDirectory(), directly
// in the scope of the tests.
class SaveLoaderTest : public ::testing::Test, protected test_support::SaveFolders {
protected:
    // Each call builds a new loader, so no state passes from one case to the next. It is given the
    // root, and the loader works out the save directory from it.
    [[nodiscard]] std::unique_ptr<GameSaveLoader> loader() const
    {
        return makeSaveLoader(game_ids::vantor3104, QString::fromStdString(root()));
    }
};

TEST_F(SaveLoaderTest, theMostRecentlyModifiedSaveFolderOfAnyKindIsRead)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> folders; // name, minutes ago
        // Only this folder's metadata says Female, so the gender read back shows which folder's
        // file was opened.
        const char* female; // the folder whose character is female
    };
    for (const Case& each : {
             // The time decides, not the number: ManualSave-2 at 5 minutes beats AutoSave-3 at 10.
             // In the last case Backup-1 and ManualSave are newer than AutoSave-1, but one has
             // another prefix and the other has no number.
             Case{"manual after autos", {{"AutoSave-1", 30}, {"ManualSave-2", 5}, {"AutoSave-3", 10}}, "ManualSave-2"},
             Case{"quick save newest", {{"ManualSave-1", 20}, {"QuickSave-7", 1}, {"AutoSave-2", 3}}, "QuickSave-7"},
             Case{"any letter case", {{"AutoSave-1", 20}, {"quicksave-2", 2}}, "quicksave-2"},
             Case{"other names ignored", {{"Backup-1", 1}, {"AutoSave-1", 8}, {"ManualSave", 2}}, "AutoSave-1"},
         }) {
        // Without this, folders of an earlier case would compete: QuickSave-7, one minute old,
        // would beat quicksave-2 at two minutes.
        std::filesystem::remove_all(saveDirectory());
        for (const auto& [name, minutesAgo] : each.folders) {
            addSave(name, minutesAgo, saveMetadata(name == each.female ? "Female" : "Male"));
        }
        // A file is no save folder, however new.
        std::ofstream(saveDirectory() / "AutoSave-99") << saveMetadata("Male");

        const auto saves = loader();
        EXPECT_EQ(saves->saveDirectory().toStdString(), saveDirectory().string()) << each.name;
        const auto newest = saves->newestSaveMetadataFile();
        ASSERT_TRUE(newest.hasValue()) << each.name;
        // The path is relative to the save directory and uses a forward slash, which is why it is
        // joined to saveDirectory() before the read.
        EXPECT_EQ(newest.value().toStdString(), std::string(each.female) + "/metadata.9.json") << each.name;
        const GameData data = saves->readGameData(saves->saveDirectory() + "/" + newest.value());
        ASSERT_TRUE(data.bodyGender.hasValue()) << each.name;
        EXPECT_EQ(data.bodyGender.value(), Gender::Female) << each.name;
        // The two genders differ here, so a loader that took one field for the other would fail.
        EXPECT_EQ(data.brainGender.value(), Gender::Male) << each.name;
    }
}

TEST_F(SaveLoaderTest, withoutSaveFoldersThereIsNoNewestSave)
{
    EXPECT_FALSE(loader()->newestSaveMetadataFile().hasValue());
    // The directory now exists, but holds only a folder with another name and a plain file named
    // like a save, and neither counts.
    std::filesystem::create_directories(saveDirectory() / "Screenshots");
    std::ofstream(saveDirectory() / "QuickSave-1") << saveMetadata("Female");
    EXPECT_FALSE(loader()->newestSaveMetadataFile().hasValue());
}

TEST(SaveLoaderRegistryTest, onlyVantor3104HasALoader)
{
    EXPECT_TRUE(supportsSaveGames(game_ids::vantor3104));
    for (const environment::ZelGameId& game : {game_ids::grimoval3, game_ids::tallis, game_ids::tallisLoneSeer}) {
        EXPECT_FALSE(supportsSaveGames(game)) << game.text().toStdString();
        // A game without a loader gives a logic_error and not a null pointer, so
        // supportsSaveGames() is the question to ask first.
        try {
            (void)makeSaveLoader(game, QStringLiteral("/saves"));
            // Reached only when nothing was thrown. ADD_FAILURE lets the loop go on to the other
            // games, where FAIL would leave the test.
            ADD_FAILURE() << game.text().toStdString();
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                "The game '" + game.text().toStdString() + "' saved game files is not supported.");
        }
    }
}

} // namespace
} // namespace zel::game_handling
