/*
 * Checks the two halves of reading a manifest: the file name gives the offer id and, through it,
 * the game, while the text gives the install state. The name is handled as a plain string, and an
 * unknown offer gives an empty result. The state has three outcomes: installed, not installed, or
 * an error that names the manifest.
 */
#include "zel/origin_handling/OriginFolders.h"

#include "zel/error_handling/TracedError.h"
#include "zel/origin_handling/OriginOfferIds.h"

#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::origin_handling {
namespace {

TEST(OriginOfferIdsTest, theThreeFileNameFormsGiveTheOfferId)
{
    for (const char* name : {"ZEL.OFFER.1@subscription.mfst", "ZEL.OFFER.1@gifting.mfst", "ZEL.OFFER.1.mfst"}) {
        EXPECT_EQ(offerIdOfManifestName(QString::fromLatin1(name)), QStringLiteral("ZEL.OFFER.1")) << name;
    }
    // The markers are removed wherever they stand, and only in their own case.
    EXPECT_EQ(offerIdOfManifestName(QStringLiteral("A.mfst@giftingB.MFST")), QStringLiteral("AB.MFST"));
}

TEST(OriginOfferIdsTest, onlyKnownOffersHaveAGame)
{
    ASSERT_EQ(knownOfferIds().size(), 6U);
    for (const QString& offerId : knownOfferIds()) {
        EXPECT_EQ(offerId.size(), 21);
        EXPECT_EQ(gameIdForOfferId(offerId).value(), environment::game_ids::grimoval3);
    }
    // The lookup respects case, so the same id in lower case is unknown.
    EXPECT_FALSE(gameIdForOfferId(knownOfferIds().front().toLower()).hasValue());
    EXPECT_FALSE(gameIdForOfferId(QString()).hasValue());
}

TEST(OriginFoldersTest, theInstallStateIsReadFromTheStatePiece)
{
    struct Case {
        const char* text;
        bool installed;
        const char* error; // nullptr when the answer is the flag
    };
    // The text is split at "&", empty pieces do no harm, and the first currentstate piece decides:
    // in the fourth row kInitializing wins and kBroken is not looked at. The key may be in any
    // case, the value may not. With no such piece the game is not installed, but a piece that
    // lacks a value or has a second "=" is an error.
    const std::vector<Case> cases{
        {"id=1&currentstate=kReadyToStart&x=y", true, nullptr},
        {"currentState=kReadyToStart", true, nullptr},
        {"&&CURRENTSTATE=kInstalling&&", true, nullptr},
        {"previousstate=x&currentstate=kInitializing&currentstate=kBroken", true, nullptr},
        {"id=1&state=kReadyToStart", false, nullptr},
        {"", false, nullptr},
        {"currentstate=kreadytostart", false,
            "Unexpected current state value, kreadytostart, in the Origin game manifest in'"},
        {"currentstate=kPaused", false, "Unexpected current state value, kPaused,"},
        {"currentstate=", false, "Failed to process the Origin game's current state in '"},
        {"currentstate", false, "Failed to process the Origin game's current state in '"},
        {"currentstate=kReadyToStart=1", false, "Failed to process the Origin game's current state in '"},
    };
    test_support::TemporaryFolder folder;
    for (const Case& item : cases) {
        const file_system::Path manifest(folder.writeFile("offer.mfst", item.text));
        if (item.error == nullptr) {
            EXPECT_EQ(isGameInstalled(manifest), item.installed) << item.text;
            continue;
        }
        try {
            (void)isGameInstalled(manifest);
            ADD_FAILURE() << item.text << ": no error";
        } catch (const error_handling::TracedError& error) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(error.message().rfind(item.error, 0), 0U) << item.text << ": " << error.message();
            EXPECT_NE(error.message().find(manifest.text()), std::string::npos) << error.message();
        }
    }

    // A missing file is an error, unlike the empty one above, which reads as not installed.
    try {
        (void)isGameInstalled(file_system::Path(folder.path() + "/missing.mfst"));
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to read the Origin game manifest at '" + folder.path() + "/missing.mfst'.");
    }
}

} // namespace
} // namespace zel::origin_handling
