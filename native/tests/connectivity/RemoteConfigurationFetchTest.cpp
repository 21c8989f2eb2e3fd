/*
 * Checks the request for the launcher component's configuration, and what a fetch does to the
 * process-wide holder of that configuration. The request is first built alone and compared field
 * by field. The fixture then runs whole fetches on an executor against a fake sender: it puts a
 * known document in the holder, schedules a fetch, pumps the executor until it is empty, and looks
 * at the holder, the sent requests and the captured log. A usable document replaces the holder's
 * content, a failure leaves it, and the completion is called once either way.
 */
#include "zel/connectivity/RemoteConfigurationFetch.h"

#include "zel/configuration/LauncherComponentConfiguration.h"
#include "zel/configuration/RemoteConfiguration.h"
#include "zel/json/Parsing.h"
#include "zel/service_library/BuildInformation.h"

#include "tests/connectivity/ConnectivityTesting.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/operations/OperationWaiting.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zel::connectivity {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::FakeRequestSender;

TEST(ComponentConfigurationRequest, asksTheRemoteConfigurationHostForTheLauncherComponent)
{
    configuration::RemoteConfiguration overridden;
    overridden.endpoints["remote-config"] = "remote.override.example:8443";
    configuration::setRemoteConfiguration(std::move(overridden));
    const http::HttpRequest withOverride = makeComponentConfigurationRequest("4.2.0");
    // The host is read when a request is built, so the request above keeps the override while the
    // next one gets the default host. The reset also keeps the override from later tests.
    configuration::setRemoteConfiguration(configuration::RemoteConfiguration());
    const http::HttpRequest request = makeComponentConfigurationRequest("4.2.0");

    EXPECT_EQ(request.method, http::HttpMethod::Get);
    EXPECT_EQ(request.version, http::HttpVersion::Http11);
    EXPECT_EQ(request.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(request.endpoint.host, configuration::remoteConfiguration().remoteConfigHost(false));
    EXPECT_EQ(request.endpoint.port, std::uint16_t{443});
    EXPECT_EQ(request.path, QStringLiteral("components/zel_launcher"));
    // Comparing the whole list shows that the parameter is there exactly once.
    EXPECT_EQ(request.query.values("component_version"), std::vector<std::string>{"4.2.0"});
    EXPECT_EQ(request.authorizationMode, http::HttpRequest::AuthorizationMode::None);
    EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(request.timeout, std::chrono::seconds(2));
    EXPECT_TRUE(request.eTagCachingEnabled);
    // The override's port 8443 takes the place of 443, and the path, held without a leading slash,
    // gets one in the URL.
    EXPECT_EQ(http::urlText(withOverride),
        "https://remote.override.example:8443/components/zel_launcher?component_version=4.2.0");
}

class RemoteConfigurationFetch : public ::testing::Test {
protected:
    RemoteConfigurationFetch()
    {
        // The holder outlives each test, so every test starts from a version that no answer
        // contains; a "7" left by another test would otherwise look like a fetched one.
        configuration::launcherComponentConfiguration().update(
            json::parseObject(std::string(R"({"version": "before"})")).value());
    }

    // Schedules one fetch, pumps until it finished, and gives the number of completions.
    int fetch()
    {
        int finished = 0;
        // The callback writes to a local of this method, so the executor has to be emptied before
        // the return.
        scheduleFetchRemoteConfiguration(executor, sender, [&finished] { ++finished; });
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(test_support::runOperationsUntil(executor, [this] { return !executor.hasOperations(); }));
        return finished;
    }

    FakeRequestSender sender;
    // Declared after the sender, so it is destroyed first, while the sender that its operations
    // use still exists.
    scheduling::OperationExecutor executor{"Application executor", 3};
};

TEST_F(RemoteConfigurationFetch, aDocumentReplacesTheHolderAndFinishesOnce)
{
    testing::answerAlways(
        sender, 200, R"({"version": "7", "content": {"smartLoginPlatforms": {"steam": 500, "epic": 0}}})");
    DefaultLoggerCapture capture;

    EXPECT_EQ(fetch(), 1);

    ASSERT_EQ(sender.sentCount(), 1U);
    EXPECT_EQ(sender.sent()[0].request.query.value("component_version").value(),
        fmt::format("{:s}", service_library::applicationVersion()));
    EXPECT_EQ(configuration::launcherComponentConfiguration().version().value(), "7");
    // Both platforms count, the one with the threshold 0 as well.
    EXPECT_EQ(configuration::launcherComponentConfiguration().smartLoginThresholds().value().size(), 2U);
    EXPECT_TRUE(capture.contains("RemoteConfig fetched."));
}

TEST_F(RemoteConfigurationFetch, noDocumentLeavesTheHolderAndStillFinishesOnce)
{
    struct FailureCase {
        const char* label;
        int status;
        std::string body;
        bool deserializationWarning;
    };
    // A failed status ends the fetch before its body is parsed: the 500 carries a valid document,
    // yet gives no warning and changes nothing. With a 2xx status, 204 included, the body is
    // parsed, and one that is empty, malformed or not an object gives the warning.
    const std::vector<FailureCase> cases = {
        {"server error", 500, R"({"version": "7"})", false},
        {"not found", 404, "", false},
        {"empty body", 200, "", true},
        {"not JSON", 200, "<html>", true},
        {"a list", 204, "[1]", true},
    };
    for (const FailureCase& each : cases) {
        SCOPED_TRACE(each.label);
        testing::answerAlways(sender, each.status, each.body);
        // A new capture for each case, so that lines logged in an earlier one cannot satisfy this
        // one.
        DefaultLoggerCapture capture;

        EXPECT_EQ(fetch(), 1);

        EXPECT_EQ(configuration::launcherComponentConfiguration().version().value(), "before");
        EXPECT_TRUE(capture.contains(
            "An unexpected error occurred during fetching RemoteConfig. Error Message: Failed to fetch RemoteConfig.",
            Poco::Message::PRIO_ERROR));
        // The expected text stops before the version, so it does not depend on the build.
        EXPECT_EQ(capture.contains("Could not deserialize vessa config json file from 'https://"
                          + configuration::remoteConfiguration().remoteConfigHost(false)
                          + "/components/zel_launcher?component_version=",
                      Poco::Message::PRIO_WARNING),
            each.deserializationWarning);
    }
}

TEST_F(RemoteConfigurationFetch, anExecutorThatIsShuttingDownSendsNothingAndCallsNothing)
{
    testing::answerAlways(sender, 200, R"({"version": "7"})");
    executor.shutdown();
    bool finished = false;

    scheduleFetchRemoteConfiguration(executor, sender, [&finished] { finished = true; });
    // Gives an operation that was queued after all the chance to run; without this, a merely
    // delayed fetch would pass the expectations below too.
    executor.processOperations(std::chrono::milliseconds(5));

    EXPECT_EQ(sender.sentCount(), 0U);
    EXPECT_FALSE(finished);
    EXPECT_EQ(configuration::launcherComponentConfiguration().version().value(), "before");
}

} // namespace
} // namespace zel::connectivity
