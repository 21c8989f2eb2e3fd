// The newest save's data of the initial game, read through the game's save loader from a save
// folder of the test's own and kept for the process; and the window icon chosen from what it gives.

#include "zel/launcher/NewestSave.h"
#include "zel/launcher/WindowIcon.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/SaveFolders.h"

#include <QtCore/QFile>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zel::launcher {
namespace {

using game_handling::GameData;
using Gender = GameData::Gender;
namespace game_ids = environment::game_ids;

using test_support::saveMetadata;

// Googletest builds a new fixture object for each test, so a test starts with an empty cache, an
// empty log capture and save folders of its own.
class NewestSaveTest : public ::testing::Test, protected test_support::SaveFolders {
protected:
    // Passes the fixture's own cache on, so calls within one test share what an earlier call kept.
    // A test that needs a new look at the folder has to assign an empty cache first.
    [[nodiscard]] fundamentals::Optional<GameData> read(const environment::ZelGameId& gameId = game_ids::vantor3104)
    {
        return internals::newestSaveGameData(gameId, QString::fromStdString(root()), m_cache);
    }

    // The reader's own error lines (the JSON parser logs what it could not parse as well).
    [[nodiscard]] std::vector<std::string> errorLines() const
    {
        // The capture lives as long as the test, so these lines add up over its reads. Callers
        // compare counts or look at the last line.
        std::vector<std::string> lines;
        for (const auto& message : m_log.messages()) {
            // Poco gives graver priorities smaller numbers, so `<=` takes errors and whatever is
            // graver, and leaves out warnings and information.
            if (message.getPriority() <= Poco::Message::PRIO_ERROR
                && message.getText().find("Failed to process the newest game save. ") != std::string::npos) {
                lines.push_back(message.getText());
            }
        }
        return lines;
    }

    test_support::DefaultLoggerCapture m_log;
    internals::SaveReadCache m_cache;
};

TEST_F(NewestSaveTest, withoutSavesOrForAnotherGameThereIsNoDataAndNoError)
{
    EXPECT_FALSE(read().hasValue());
    // A folder that holds only something other than a save counts as having no saves. It is no
    // error either.
    std::filesystem::create_directories(saveDirectory() / "Screenshots");
    EXPECT_FALSE(read().hasValue());
    EXPECT_TRUE(errorLines().empty());

    addSave("AutoSave-1", 1, saveMetadata("Female"));
    // Without this, a result kept from the reads above could decide the next one. With a readable
    // save in place and an empty cache, only the game id can be the reason for no data.
    m_cache = {};
    EXPECT_FALSE(read(game_ids::grimoval3).hasValue());
    EXPECT_TRUE(m_log.contains("Save files for game 'grimoval3' are not supported.", Poco::Message::PRIO_INFORMATION));
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(NewestSaveTest, aBrokenNewestSaveGivesNothingAndOneLineWithoutTryingOlderOnes)
{
    // The save folder that the reader must pick: its number is 1 against 10 for the other save,
    // and the smaller number makes the newer save.
    const std::string file = (saveDirectory() / "ManualSave-2" / "metadata.9.json").string();
    struct Case {
        const char* name;
        // Without a value the save folder is made but gets no metadata file, as the first case
        // needs.
        std::optional<std::string> contents;
        std::string error;
    };
    for (const Case& each : {
             Case{"no metadata file", {}, "Failed to locate the save file '" + file + "' for the game 'vantor3104'."},
             Case{"not JSON", std::string("{\"RootType\":"),
                 "Failed to deserialize Vantor 3104 game save file '" + file + "'."},
             Case{"not an object", std::string("[1, 2]"),
                 "Failed to deserialize Vantor 3104 game save file '" + file + "'."},
             Case{"another root type", std::string(R"({"RootType":"saveDataContainer","Data":{}})"),
                 "The contents Vantor 3104 game save file '" + file + "' is an unexpected type 'saveDataContainer'."},
             Case{"no data", std::string(R"({"RootType":"saveMetadataContainer"})"),
                 "Failed to locate JSON field 'Data'. Vantor 3104 save: "},
             Case{"no metadata", std::string(R"({"RootType":"saveMetadataContainer","Data":{"other":1}})"),
                 R"(Failed to locate JSON field 'metadata'. Data object: {"other":1})"},
             Case{"no brain gender",
                 std::string(R"({"RootType":"saveMetadataContainer","Data":{"metadata":{"bodyGender":"Male"}}})"),
                 R"(Failed to locate JSON field 'brainGender'. Metadata object: {"bodyGender":"Male"})"},
             Case{"lower-case gender", saveMetadata("female"), "Unrecognized GameData::Gender value: female"},
             Case{"a gender that is no text",
                 std::string(R"({"RootType":"saveMetadataContainer","Data":{"metadata":{"bodyGender":1,)"
                             R"("brainGender":"Male"}}})"),
                 "Cannot convert the value 'bodyGender' in 'Metadata object' to "},
         }) {
        // Removes the files and the kept result of the case before, so that neither can answer for
        // this one.
        std::filesystem::remove_all(saveDirectory());
        m_cache = {};
        // An older save that reads well. A reader that fell back to it would return Female, and
        // the check for no value would fail.
        addSave("AutoSave-1", 10, saveMetadata("Female"));
        addSave("ManualSave-2", 1, each.contents);
        // Lines of earlier cases stay in the capture, so the case is judged by the growth: exactly
        // one more line than before.
        const std::size_t before = errorLines().size();

        EXPECT_FALSE(read().hasValue()) << each.name;

        const auto lines = errorLines();
        // Must stop the test on failure, because `lines.back()` below needs a line to be there.
        ASSERT_EQ(lines.size(), before + 1) << each.name;
        // Looks for the text inside the line, as the line starts with the reader's own prefix and
        // may go on after it. The last case, for example, stops before the name of the target
        // type.
        EXPECT_NE(lines.back().find(each.error), std::string::npos) << each.name << "\n" << lines.back();
    }
}

TEST_F(NewestSaveTest, aSuccessfulReadIsKeptAndAFailedOneIsTriedAgain)
{
    addSave("AutoSave-1", 5, std::string("not json"));
    EXPECT_FALSE(read().hasValue());

    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next read opens it.
    std::ofstream(saveDirectory() / "AutoSave-1" / "metadata.9.json", std::ios::trunc) << saveMetadata("Female");
    // The cache is not cleared here. Getting data now shows that the failed read above was not
    // kept as an answer.
    auto data = read();
    ASSERT_TRUE(data.hasValue());
    EXPECT_EQ(data.value().bodyGender.value(), Gender::Female);

    // A newer save made while the launcher runs is not noticed.
    addSave("QuickSave-2", 0, saveMetadata("Male"));
    // The new save has number 0 against 5, so a new search would give Male. Female shows that the
    // kept data answered.
    data = read();
    ASSERT_TRUE(data.hasValue());
    EXPECT_EQ(data.value().bodyGender.value(), Gender::Female);
    // The one line comes from the first read. The two later reads logged no failure.
    EXPECT_EQ(errorLines().size(), 1u);
}

TEST(SaveRootTest, liesInTheProfilesSavedGamesFolder)
{
    // The expected path is put together from HOME, so the test needs that variable to be set.
    EXPECT_EQ(internals::saveRoot().toStdString(), std::string(std::getenv("HOME")) + "/Saved Games/Varnholt Zel");
}

TEST(WindowIconTest, theIconFollowsTheGameAndForVantorTheBody)
{
    // Body and brain are given opposite values, so an icon chosen by the brain would come out
    // wrong in the first two cases.
    const auto female = fundamentals::Optional<GameData>(GameData{Gender::Female, Gender::Male});
    const auto male = fundamentals::Optional<GameData>(GameData{Gender::Male, Gender::Female});
    const auto unknownBody = fundamentals::Optional<GameData>(GameData{{}, Gender::Female});
    const fundamentals::Optional<GameData> none;
    struct Case {
        environment::ZelGameId game;
        fundamentals::Optional<GameData> data;
        const char* icon;
    };
    // For Vantor 3104 an unknown body and missing data both fall back to the male icon. The other
    // games get the same icon whatever the data says. The last id differs from the known one only
    // by its capital letter and gets the launcher's icon, so ids are compared with their case.
    for (const Case& each : {
             Case{game_ids::vantor3104, female, ":/icons/Vantor 3104 Female"},
             Case{game_ids::vantor3104, male, ":/icons/Vantor 3104 Male"},
             Case{game_ids::vantor3104, unknownBody, ":/icons/Vantor 3104 Male"},
             Case{game_ids::vantor3104, none, ":/icons/Vantor 3104 Male"},
             Case{game_ids::tallis, female, ":/icons/TALLIS"},
             Case{game_ids::tallisLoneSeer, none, ":/icons/TALLIS: Lone Seer"},
             Case{game_ids::grimoval3, female, ":/icons/Grimoval 3"},
             Case{game_ids::grimoval3ModsEditor, female, ":/icons/ZELlauncher"},
             Case{environment::ZelGameId(QStringLiteral("Vantor3104")), female, ":/icons/ZELlauncher"},
         }) {
        const QString path = windowIconPath(each.game, each.data);
        EXPECT_EQ(path.toStdString(), each.icon) << each.game.text().toStdString();
        // Compiled in, and an image.
        EXPECT_FALSE(QImage(path).isNull()) << each.icon;
    }
}

} // namespace
} // namespace zel::launcher
