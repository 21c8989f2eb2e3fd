/*
 * Checks how unlocked rewards are fetched from a scripted HTTPS server on this machine and how
 * RewardsHandler reports them. The first two tests call fetchUnlockedRewards directly: it returns
 * the ids or throws, and sends the bearer token only after signIn(). The last one goes through the
 * handler, which schedules the fetch on an executor and answers with a signal, so the test has to
 * pump that executor until the answer is there. Replies must be scripted before the request that
 * needs them.
 */
#include "zel/launcher_application/RewardsHandler.h"

#include "zel/fundamentals/signals/AbortSignal.h"

#include "tests/launcher_application/LoopbackClient.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/operations/OperationWaiting.h"

#include <gtest/gtest.h>

#include <optional>

namespace zel::launcher_application {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::ScriptedReply;
namespace ids = environment::game_ids;

// The service has its own product names: the game id vantor3104 becomes vantor_3104 in the path,
// next to the user id 77.
constexpr auto vantorRewardsPath = "/v1/users/77/products/vantor_3104/rewards";

// Each test gets a fresh client that isn't signed in until signIn() is called.
class RewardsTest : public ::testing::Test {
protected:
    testing::LoopbackClient loopback;
    fundamentals::AbortSignal abortSignal;
};

TEST_F(RewardsTest, eachAnswerOfTheServiceGivesItsIdsOrItsFailure)
{
    struct AnswerCase {
        const char* label;
        ScriptedReply reply;
        std::optional<QVector<int>> expected; // empty: the fetch fails
        // Only a part of the error text, looked up with find; it stays empty for rows that
        // succeed.
        std::string message;
    };
    // An empty array is a success without ids, while a missing one is a failure. One bad item
    // fails the whole fetch, so the good id 1 beside it isn't returned. 4294967296 is 2 to the
    // power of 32, one more than 32 bits can hold, and must be refused instead of being cut to 0.
    const std::vector<AnswerCase> cases = {
        {"ids in the service's order", ScriptedReply::ok(R"({"items": [{"id": 9}, {"id": 2, "kind": "x"}], "n": 2})"),
            QVector<int>{9, 2}, ""},
        {"an id as a text of digits", ScriptedReply::ok(R"({"items": [{"id": "17"}]})"), QVector<int>{17}, ""},
        {"no rewards", ScriptedReply::ok(R"({"items": []})"), QVector<int>{}, ""},
        {"no items", ScriptedReply::ok(R"({"total": 0})"), std::nullopt,
            R"(Failed to locate JSON field 'items'. Object: {"total":0})"},
        {"items that are no array", ScriptedReply::ok(R"({"items": {"id": 1}})"), std::nullopt,
            "The value 'items' in 'Object' is not an array"},
        {"an item without id", ScriptedReply::ok(R"({"items": [{"id": 1}, {"name": "x"}]})"), std::nullopt,
            "Failed to locate JSON field 'id'."},
        {"an id beyond 32 bits", ScriptedReply::ok(R"({"items": [{"id": 4294967296}]})"), std::nullopt,
            "Cannot convert the value 'id'"},
        {"no JSON object", ScriptedReply::ok("[1, 2]"), std::nullopt, "Failed to serialize rewards response."},
        {"not signed in at the service", ScriptedReply::ofStatus(401), std::nullopt,
            "Failed getting rewards details for 'vantor3104', error code '401 - Unauthorized'."},
        {"service failure", ScriptedReply::ofStatus(500, R"({"items": []})"), std::nullopt,
            "Failed getting rewards details for 'vantor3104', error code '500 - Internal Server Error'."},
    };
    for (const AnswerCase& each : cases) {
        SCOPED_TRACE(each.label);
        // Forgets the requests of the row before, so that the count at the end of the loop belongs
        // to this row. The reply is scripted after it for the same reason.
        loopback.server.reset();
        loopback.server.script("GET", vantorRewardsPath, {each.reply});
        try {
            const QVector<int> ids = fetchUnlockedRewards(
                loopback.manager, loopback.manager, abortSignal, ids::vantor3104, 77, loopback.endpoint());
            // Reached only if nothing was thrown. A failed ASSERT leaves the test, so the expected
            // ids are never read from an empty optional.
            ASSERT_TRUE(each.expected.has_value()) << "the fetch did not fail";
            EXPECT_EQ(ids, *each.expected);
        } catch (const std::exception& error) {
            ASSERT_FALSE(each.expected.has_value()) << error.what();
            EXPECT_NE(std::string(error.what()).find(each.message), std::string::npos) << error.what();
        }
        // One request for failures too: neither a 401 nor a 500 is tried again.
        EXPECT_EQ(loopback.server.requestsTo(vantorRewardsPath).size(), 1U);
    }
}

TEST_F(RewardsTest, theBearerGoesOnlyWithASignedInUser)
{
    loopback.server.script("GET", "/v1/users/5/products/the_grimoval_3_pale_chase/rewards",
        {ScriptedReply::ok(R"({"items": [{"id": 1}]})")});

    (void)fetchUnlockedRewards(loopback.manager, loopback.manager, abortSignal, ids::grimoval3, 5, loopback.endpoint());
    // Signing in between two equal fetches makes the token the only difference: the first request
    // has to go without it, the second with it.
    loopback.signIn();
    (void)fetchUnlockedRewards(loopback.manager, loopback.manager, abortSignal, ids::grimoval3, 5, loopback.endpoint());

    const auto requests = loopback.server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].listener, test_support::Listener::Https);
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
    // The optional header is compared with a plain string, so a missing header fails here as well.
    EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer ") + testing::accessToken);
}

// Follows one detection that succeeds and one that fails. Both have to emit unlockedRewards
// exactly once, so a receiver that waits for an answer isn't left hanging.
TEST_F(RewardsTest, theHandlerAnswersEveryDetectionWithOneSignal)
{
    loopback.server.script("GET", vantorRewardsPath, {ScriptedReply::ok(R"({"items": [{"id": 3}, {"id": 4}]})")});
    scheduling::OperationExecutor executor("Application executor", 3);
    RewardsHandler handler(loopback.manager, executor, nullptr, loopback.endpoint());
    std::vector<QVector<int>> answers;
    QObject::connect(
        &handler, &RewardsHandler::unlockedRewards, [&](const QVector<int>& ids) { answers.push_back(ids); });
    DefaultLoggerCapture capture;

    // The user id is given as a function here and as a plain number below; the handler takes both.
    handler.detectUnlockedRewards(ids::vantor3104, [] { return std::uint64_t{77}; });
    // Waiting for the first answer before the second detection starts fixes the order of the
    // answers.
    ASSERT_TRUE(test_support::runOperationsUntil(executor, [&] { return answers.size() == 1; }));
    // A game that the service does not know fails without a request.
    handler.detectUnlockedRewards(ids::tallis, std::uint64_t{77});
    ASSERT_TRUE(test_support::runOperationsUntil(executor, [&] { return answers.size() == 2; }));

    // A failure is answered with an empty list, the same as a user without rewards. Only the log
    // tells the two apart.
    EXPECT_EQ(answers, (std::vector<QVector<int>>{{3, 4}, {}}));
    // The single request is the one for vantor3104; the unsupported game was refused before
    // anything was sent.
    EXPECT_EQ(loopback.server.requests().size(), 1U);
    EXPECT_TRUE(capture.contains("Detecting unlocked rewards for 'vantor3104' finished."));
    EXPECT_TRUE(capture.contains("Detecting unlocked rewards for 'tallis' failed. Error Message: Game 'tallis' not "
                                 "supported in Rewards service.",
        Poco::Message::PRIO_ERROR));
    // Stopped while the handler is still alive, because locals go in reverse order and the handler
    // is destroyed before its executor.
    executor.shutdown();
}

} // namespace
} // namespace zel::launcher_application
