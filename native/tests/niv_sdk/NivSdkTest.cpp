/*
 * Checks how the product is recognised from the game folder and how the SDK is started and shut
 * down for it. detectNivProductId looks for the info files in table order, clientCredentials
 * supplies what the SDK needs for that product, and initialiseSdk joins both and returns a holder.
 * The holder's lifetime is the SDK's lifetime: destroying it shuts the SDK down exactly once. A
 * failure at any of these steps becomes a log line and an empty result, with the shutdown still
 * carried out. The fake SDK counts the calls, so the tests can check this pairing.
 */
#include "zel/niv_sdk/NivSdk.h"

#include "zel/error_handling/TracedError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/FakeVessaSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <fmt/format.h>

#include <QtCore/QObject>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::niv_sdk {
namespace {

using ::platform::vessa_sdk::FakeVessaSdk;

// The product id at a position of the table, counted from 1.
const std::string& product(std::size_t position)
{
    // The position is shifted by one, so product(4) reads index 3.
    return productIds().at(position - 1);
}

// A game folder holding the info files of the products at the positions.
class GameFolder {
public:
    // An empty list gives an existing folder without info files, which is the starting point for
    // the failure cases.
    explicit GameFolder(const std::vector<std::size_t>& positions)
    {
        for (const std::size_t position : positions) {
            m_folder.writeFile(fmt::format("nivgame-{}.info", product(position)), "{}");
        }
    }
    [[nodiscard]] file_system::Path path() const { return file_system::Path(m_folder.path()); }
    // Lets a test add entries that are no product files to the same folder.
    [[nodiscard]] const test_support::TemporaryFolder& folder() const { return m_folder; }

private:
    test_support::TemporaryFolder m_folder;
};

TEST(NivProductTest, theFirstInfoFileInTableOrderDecides)
{
    test_support::DefaultLoggerCapture log;
    struct Case {
        std::vector<std::size_t> present;
        std::size_t expected;
    };
    // The expected product is the one with the lowest position, whatever the order of writing: 4
    // and 5 give 4, 5 and 4 also give 4, and 6 with 1 gives 1.
    for (const Case& item : {Case{{4, 5}, 4}, Case{{5, 4}, 4}, Case{{6, 1}, 1}, Case{{2}, 2}, Case{{5}, 5}}) {
        const GameFolder folder(item.present);
        EXPECT_EQ(detectNivProductId(folder.path()), product(item.expected)) << item.expected;
        EXPECT_TRUE(log.contains(fmt::format("Detected NIV product ID: {}", product(item.expected))));
    }
}

TEST(NivProductTest, withoutAnInfoFileDetectionFails)
{
    GameFolder folder({});
    // A folder with a product file's name is no product file.
    std::filesystem::create_directories(folder.folder().filePath(fmt::format("nivgame-{}.info", product(1))));
    // The name has the right pattern, but its id is not in the table, so it is not picked up
    // either.
    folder.folder().writeFile("nivgame-0000000000.info", "{}");
    try {
        (void)detectNivProductId(folder.path());
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to detect NIV product ID.");
    }
}

TEST(NivProductTest, onlyTheProductsThatSignInHaveCredentials)
{
    for (const std::size_t position : {1U, 4U, 5U}) {
        const ClientCredentials credentials = clientCredentials(product(position));
        EXPECT_EQ(credentials.clientId.size(), 17U) << position;
        EXPECT_EQ(credentials.clientSecret.size(), 64U) << position;
        // Handed to the SDK as zero-terminated texts.
        EXPECT_EQ(credentials.clientId.data()[credentials.clientId.size()], '\0');
        EXPECT_EQ(credentials.clientSecret.data()[credentials.clientSecret.size()], '\0');
    }
    // Products 4 and 5 each sign in under a client id of their own, so they cannot stand in for
    // each other.
    EXPECT_NE(clientCredentials(product(4)).clientId, clientCredentials(product(5)).clientId);
    // Known products that do not sign in and an id outside the table end in the same error. A
    // caller cannot tell the two apart by its type.
    for (const std::string& id : {product(2), product(3), product(6), std::string("0000000000")}) {
        try {
            (void)clientCredentials(id);
            FAIL() << id;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), fmt::format("There is no clientId for {} game.", id));
        }
    }
}

TEST(NivSdkHolderTest, aStartedSdkRunsUntilTheHolderGoes)
{
    test_support::DefaultLoggerCapture log;
    FakeVessaSdk sdk;
    QObject application;
    // Both files are present, and 5 comes before 6 in the table. Product 6 has no credentials, so
    // choosing it would make the start fail.
    const GameFolder folder({5, 6});
    {
        auto holder = initialiseSdk(sdk, folder.path(), &application);
        ASSERT_TRUE(holder.hasValue());
        EXPECT_EQ(holder.value().productId(), product(5));
        // The application is the Qt parent of the user object, yet the holder decides when that
        // object goes, as the check on the children below shows.
        EXPECT_EQ(holder.value().userSdk().parent(), &application);
        const auto starts = sdk.starts();
        // Must hold before starts[0] is read.
        ASSERT_EQ(starts.size(), 1U);
        EXPECT_EQ(starts[0].clientId, std::string(clientCredentials(product(5)).clientId));
        EXPECT_EQ(starts[0].clientSecret, std::string(clientCredentials(product(5)).clientSecret));
        EXPECT_EQ(starts[0].storagePath, ".");
        EXPECT_FALSE(starts[0].configPathSet);
        EXPECT_EQ(starts[0].flags, 0U);
        EXPECT_EQ(sdk.shutdownCalls(), 0);
        EXPECT_TRUE(log.contains("Initializing Vessa SDK."));

        // The application moves it into the member that keeps it.
        auto kept = std::move(holder);
        // Moving hands the duty to shut down over to the new holder; the move itself must not
        // trigger it.
        EXPECT_EQ(sdk.shutdownCalls(), 0);
    }
    // Both the moved-from holder and its successor were destroyed at the end of the block. A count
    // of 1 shows that the emptied one did nothing.
    EXPECT_EQ(sdk.shutdownCalls(), 1);
    EXPECT_TRUE(log.contains("Executing 'Vessa SDK shutdown'."));
    // The user object has removed itself from its parent, so the application will not delete it a
    // second time.
    EXPECT_TRUE(application.children().isEmpty());
    EXPECT_FALSE(log.contains(std::string(clientCredentials(product(5)).clientSecret)));
}

TEST(NivSdkHolderTest, everyFailedStartShutsTheSdkDownAndLeavesNoHolder)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> present;
        std::optional<std::string> initError;
        // 0 where the failure comes before the SDK is called, 1 where the SDK itself refuses to
        // start.
        int expectedStarts;
        std::string expectedError;
    };
    const std::vector<Case> cases{
        {"no product file", {}, std::nullopt, 0, "Failed to detect NIV product ID."},
        {"product without credentials", {2}, std::nullopt, 0,
            fmt::format("There is no clientId for {} game.", product(2))},
        {"mods editor", {6}, std::nullopt, 0, fmt::format("There is no clientId for {} game.", product(6))},
        {"start error", {1}, "no client", 1, "Failed to Get Initialize VessaAPI. Error: no client"},
    };
    for (const Case& item : cases) {
        test_support::DefaultLoggerCapture log;
        FakeVessaSdk sdk;
        // An empty optional means that the SDK would accept the start, so in the first three cases
        // the failure must come from the product or its credentials.
        sdk.setInitError(item.initError);
        QObject application;
        const GameFolder folder(item.present);

        const auto holder = initialiseSdk(sdk, folder.path(), &application);

        // The errors underneath differ in type, such as the logic_error for missing credentials.
        // initialiseSdk lets none of them out and returns an empty result for each.
        EXPECT_FALSE(holder.hasValue()) << item.name;
        EXPECT_EQ(sdk.initCalls(), item.expectedStarts) << item.name;
        // The shutdown runs once even in the cases where the SDK was never started, so it does not
        // depend on how far the start got.
        EXPECT_EQ(sdk.shutdownCalls(), 1) << item.name;
        EXPECT_TRUE(log.contains("Executing 'Vessa SDK shutdown'.")) << item.name;
        EXPECT_TRUE(
            log.contains("Failed to initialize Vessa SDK. Error: " + item.expectedError, Poco::Message::PRIO_ERROR))
            << item.name;
        // The user object went with the unwound construction.
        EXPECT_TRUE(application.children().isEmpty()) << item.name;
    }
}

TEST(NivSdkHolderTest, theSystemSdkCannotStartHere)
{
    test_support::DefaultLoggerCapture log;
    const GameFolder folder({1});
    // This overload takes no SDK and uses the one of the system. The check below stops after the
    // last colon, because the reason that follows is not fixed by the test.
    EXPECT_FALSE(initialiseSdk(folder.path(), nullptr).hasValue());
    EXPECT_TRUE(log.contains("Failed to initialize Vessa SDK. Error: Failed to Get Initialize VessaAPI. Error: "));
}

} // namespace
} // namespace zel::niv_sdk
