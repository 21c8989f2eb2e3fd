/*
 * Pins down which game editions can be built and how they compare inside a std::set. The
 * constructor refuses an edition without DLCs or with a blank DLC name, which messageOf reports as
 * text. The order looks at the number of DLCs first and the name second, so the set treats
 * editions that agree on both as one.
 */
#include "zel/configuration/GameEdition.h"

#include "zel/configuration/ConfigurationParsingError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zel::configuration {
namespace {

using file_system::Path;

// Derives each path from the name, so even a blank name gets a path that is not empty and the
// error under test comes from the name.
GameEdition::Dlcs dlcsNamed(const std::vector<QString>& names)
{
    GameEdition::Dlcs dlcs;
    for (const QString& name : names) {
        dlcs.emplace(name, Path("dlc/" + name.toStdString()));
    }
    return dlcs;
}

std::string messageOf(const QString& name, GameEdition::Dlcs dlcs)
{
    try {
        const GameEdition edition(name, std::move(dlcs));
    } catch (const ConfigurationParsingError& error) {
        return error.message();
    }
    return "no error";
}

TEST(GameEdition, needsDlcsWithNames)
{
    EXPECT_EQ(messageOf(QStringLiteral("Base"), {}), "A game edition must have DLCs.");
    // Map order: the blank name " " sorts before "a", so it is the one reported.
    EXPECT_EQ(messageOf(QStringLiteral("Base"), dlcsNamed({QStringLiteral("a"), QStringLiteral(" ")})),
        "The name of a DLC cannot be empty.");
    EXPECT_EQ(
        messageOf(QStringLiteral("Base"), dlcsNamed({QStringLiteral("\t")})), "The name of a DLC cannot be empty.");
    EXPECT_EQ(messageOf(QStringLiteral("Base"), dlcsNamed({QStringLiteral("a")})), "no error");
}

TEST(GameEdition, fewerDlcsComeFirstThenTheName)
{
    const std::set<GameEdition> editions{
        GameEdition(QStringLiteral("B"), dlcsNamed({QStringLiteral("x")})),
        GameEdition(QStringLiteral("A"), dlcsNamed({QStringLiteral("x"), QStringLiteral("y")})),
        GameEdition(QStringLiteral("C"), dlcsNamed({QStringLiteral("x")})),
        GameEdition(QStringLiteral("a"), dlcsNamed({QStringLiteral("x")})),
    };
    // The three editions with one DLC come first, sorted B, C, a; A has two DLCs and so comes last
    // despite its name.
    std::vector<QString> names;
    for (const GameEdition& edition : editions) {
        names.push_back(edition.name());
    }
    // By UTF-16 code unit: upper case before lower case.
    EXPECT_EQ(names,
        (std::vector<QString>{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("a"), QStringLiteral("A")}));
}

TEST(GameEdition, sameNameAndDlcCountIsTheSameEditionWhateverTheDlcs)
{
    std::set<GameEdition> editions;
    EXPECT_TRUE(editions.insert(GameEdition(QStringLiteral("E"), dlcsNamed({QStringLiteral("x")}))).second);
    // Same name and same count of one: the set refuses the insertion, although the DLCs differ.
    EXPECT_FALSE(editions.insert(GameEdition(QStringLiteral("E"), dlcsNamed({QStringLiteral("other")}))).second);
    EXPECT_TRUE(editions.insert(GameEdition(QStringLiteral("E"), dlcsNamed({QStringLiteral("x"), QStringLiteral("y")})))
                    .second);
    ASSERT_EQ(editions.size(), 2U);
    // The edition inserted first stays, so its DLC is "x" and not "other".
    EXPECT_EQ(editions.begin()->dlcs().begin()->first, QStringLiteral("x"));
}

} // namespace
} // namespace zel::configuration
