/*
 * Tests the identifier types for games, DLCs and goodies, which wrap a text and cannot be
 * converted into one another. They compare and sort by that text, travel in QVariant and can be
 * formatted. Constructing an identifier does not check it against the known ones, so the last test
 * pins the tables and the lookups that do.
 */
#include "zel/environment/ZelIdentifiers.h"

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <concepts>
#include <set>
#include <type_traits>

namespace zel::environment {
namespace {

// Kinds do not mix, and a text becomes an identifier only when asked to.
static_assert(!std::is_convertible_v<ZelGameId, ZelDlcId>);
static_assert(!std::is_convertible_v<ZelDlcId, ZelGoodieId>);
static_assert(!std::equality_comparable_with<ZelGameId, ZelDlcId>);
static_assert(!std::is_convertible_v<QString, ZelGameId>);
// Constructible but not convertible, as the line above checks, means that the constructor from
// QString is explicit.
static_assert(std::is_constructible_v<ZelGameId, QString>);

TEST(ZelIdentifiers, anyTextIsAnIdentifierComparedCaseSensitively)
{
    // A null and an empty QString compare equal in Qt, and the identifiers keep to that.
    EXPECT_EQ(ZelGameId(QString()), ZelGameId(QStringLiteral("")));
    EXPECT_EQ(ZelGameId(QStringLiteral("vantor3104")), game_ids::vantor3104);
    EXPECT_NE(ZelGameId(QStringLiteral("Vantor3104")), game_ids::vantor3104);
    EXPECT_EQ(ZelGameId(QStringLiteral("someOtherGame")).text(), QStringLiteral("someOtherGame"));
}

TEST(ZelIdentifiers, orderByTextAsKeys)
{
    // Five entries with tallis given twice: the set drops the repeat, which leaves the four texts
    // expected below.
    const std::set<ZelGameId> games = {game_ids::vantor3104, game_ids::tallis, game_ids::grimoval3,
        ZelGameId(QStringLiteral("Tallis")), game_ids::tallis};
    std::vector<QString> texts;
    for (const ZelGameId& game : games) {
        texts.push_back(game.text());
    }
    // Upper-case letters sort before lower-case ones by UTF-16 code unit.
    EXPECT_EQ(texts,
        (std::vector<QString>{QStringLiteral("Tallis"), QStringLiteral("grimoval3"), QStringLiteral("tallis"),
            QStringLiteral("vantor3104")}));
}

TEST(ZelIdentifiers, travelInQtValuesUnderTheirNames)
{
    // Must run before the lookups, since QMetaType::type() finds a type by name only once it is
    // registered.
    registerIdentifierMetaTypes();
    EXPECT_EQ(QMetaType::type("zel::environment::ZelGameId"), qMetaTypeId<ZelGameId>());
    EXPECT_EQ(QMetaType::type("zel::environment::ZelDlcId"), qMetaTypeId<ZelDlcId>());
    EXPECT_EQ(QMetaType::type("zel::environment::ZelGoodieId"), qMetaTypeId<ZelGoodieId>());

    const QVariant value = QVariant::fromValue(dlc_ids::vnHollowPact);
    EXPECT_EQ(value.value<ZelDlcId>(), dlc_ids::vnHollowPact);
    EXPECT_EQ(fmt::format("{}", goodie_ids::hopTapes), "hopTapes");
}

TEST(ZelIdentifiers, theKnownTablesHoldEveryGameAndDlcOnceAndNothingElse)
{
    EXPECT_EQ(knownGameIds().size(), 5U);
    // A set drops repeats, so equal sizes mean that no identifier is listed twice.
    EXPECT_EQ(std::set<ZelGameId>(knownGameIds().begin(), knownGameIds().end()).size(), knownGameIds().size());
    EXPECT_EQ(knownDlcIds().size(), 24U);
    EXPECT_EQ(std::set<ZelDlcId>(knownDlcIds().begin(), knownDlcIds().end()).size(), knownDlcIds().size());
    // With five distinct entries in the table, finding these five leaves no room for another.
    for (const ZelGameId& game : {game_ids::vantor3104, game_ids::tallis, game_ids::tallisLoneSeer, game_ids::grimoval3,
             game_ids::grimoval3ModsEditor}) {
        EXPECT_TRUE(isKnownGameId(game)) << game.text().toStdString();
    }
    EXPECT_TRUE(isKnownDlcId(dlc_ids::g3SeasonPass));
    EXPECT_TRUE(isKnownDlcId(dlc_ids::vnHollowPactTessaPreOrderBonus));

    // Exact texts only: another case, a network identifier, a DLC's text as a game, a goodie.
    for (const char* text : {"Vantor3104", "vantor_3104", "g3_seasonPass", "soundtrack", "", "vantor3104 "}) {
        // The last text ends in a blank, so it also shows that nothing is trimmed before the
        // comparison.
        EXPECT_FALSE(isKnownGameId(ZelGameId(QString::fromUtf8(text)))) << text;
    }
    for (const char* text : {"G3_seasonPass", "g3_SeasonPass", "vantor3104", "hopTapes", "", "vn_zelMod/"}) {
        EXPECT_FALSE(isKnownDlcId(ZelDlcId(QString::fromUtf8(text)))) << text;
    }
}

} // namespace
} // namespace zel::environment
