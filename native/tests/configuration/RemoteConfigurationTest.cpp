/*
 * Checks how a remote configuration document becomes a RemoteConfiguration, how that value
 * replaces the process-wide one, and which host each service accessor then gives. The parse tests
 * hand JSON to parseRemoteConfiguration and compare both the members and the log lines, separating
 * single entries that are skipped from errors that throw and reject the document. The host tests
 * write an environment type to disk in a fresh process, install a configuration and compare every
 * accessor with the built-in hosts or the overrides. The configuration is shared by the whole
 * process, so the tests that install one in this process put a default one back at the end.
 */
#include "zel/configuration/RemoteConfiguration.h"

#include "zel/configuration/ServiceHostSettings.h"
#include "zel/error_handling/TracedError.h"
#include "zel/json/JsonError.h"
#include "zel/json/Parsing.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/LogLines.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace zel::configuration {
namespace {

using fundamentals::SupportedPlatform;
using service_library::EnvironmentType;
using test_support::DefaultLoggerCapture;
using test_support::LogCapture;

// Bad JSON is only a non-fatal failure here: the text is reported and the empty optional is still
// returned, which parseRemoteConfiguration takes as no document at all.
fundamentals::Optional<Poco::JSON::Object> document(const std::string& text)
{
    auto parsed = json::parseObject(text);
    EXPECT_TRUE(parsed.hasValue()) << text;
    return parsed;
}

// Switches the configuration's named loggers on and captures them and the default logger.
class RemoteConfigurationParse : public ::testing::Test {
protected:
    RemoteConfigurationParse()
    {
        // Members are built before this body runs, so the captures already exist when the loggers
        // are configured. On the way out the destructor body resets the loggers first, and the
        // captures go after it.
        logging::setConfiguredLoggers({{"ConfigurationFile", 8}, {"Endpoints", 8}, {"Intervals", 8}});
    }
    ~RemoteConfigurationParse() override { logging::setConfiguredLoggers({}); }

    DefaultLoggerCapture defaultLog;
    LogCapture configurationFileLog{"ConfigurationFile"};
    LogCapture endpointsLog{"Endpoints"};
    LogCapture intervalsLog{"Intervals"};
};

// No document is a normal state and not a fault, so neither the default logger nor the
// configuration file logger may receive a line. Both backends are tried because the backend comes
// from the argument: with one alone, a fixed default could pass.
TEST_F(RemoteConfigurationParse, withoutADocumentGivesTheDefaultsWithTheBackendAndLogsNothing)
{
    for (const TelemetryBackend backend : {TelemetryBackend::InsightsCollector, TelemetryBackend::Zelsights}) {
        const RemoteConfiguration result = parseRemoteConfiguration({}, backend);
        EXPECT_TRUE(result.endpoints.empty());
        EXPECT_TRUE(result.intervals.empty());
        EXPECT_TRUE(result.presenceIntervals.empty());
        EXPECT_FALSE(result.remoteConfigSyncInterval.hasValue());
        EXPECT_FALSE(result.smartLoginPlatforms.hasValue());
        EXPECT_EQ(result.telemetryBackend, backend);
    }
    EXPECT_TRUE(defaultLog.texts().empty());
    EXPECT_TRUE(configurationFileLog.texts().empty());
}

// An empty object differs from no document: it is present but lacks its sections, so each absence
// is logged. The whole list is compared, which also fixes the order of the lines and fails on an
// extra one. The default logger stays empty, since an absent section is no warning.
TEST_F(RemoteConfigurationParse, anEmptyDocumentLogsEveryMissingSectionInOrder)
{
    const RemoteConfiguration result = parseRemoteConfiguration(document("{}"), TelemetryBackend::Zelsights);

    EXPECT_TRUE(result.endpoints.empty());
    EXPECT_TRUE(result.intervals.empty());
    EXPECT_FALSE(result.remoteConfigSyncInterval.hasValue());
    EXPECT_FALSE(result.smartLoginPlatforms.hasValue());
    EXPECT_EQ(result.telemetryBackend, TelemetryBackend::Zelsights);
    EXPECT_EQ(test_support::logLines(configurationFileLog),
        (std::vector<std::string>{"The remote configuration does not have end-point values.",
            "The remote configuration does not have interval values.",
            "The remote configuration does not have presence configuration section.",
            "The configuration file does not have remoteConfigSyncInterval, using default instead.",
            "The remote configuration does not have smart login platforms."}));
    EXPECT_TRUE(defaultLog.texts().empty());
}

TEST_F(RemoteConfigurationParse, aFullDocumentFillsEveryMember)
{
    // Under "presence", "intervals" is an entry of the same kind as a platform name, so it ends up
    // as a key beside "steam". Both lists hold two numbers, which become a pair.
    const RemoteConfiguration result = parseRemoteConfiguration(document(R"({
        "status": "online",
        "end_points": {"auth": "auth.override.example", "zelsights": "127.0.0.1:8443"},
        "intervals": {"quick": 5, "long": -3},
        "presence": {"intervals": [10, 20], "steam": [30, 40]},
        "remoteConfigSyncInterval": 900,
        "smartLoginPlatforms": ["steam", "epic", "steam"]
    })"),
        TelemetryBackend::InsightsCollector);

    EXPECT_EQ(result.endpoints,
        (std::unordered_map<std::string, std::string>{
            {"auth", "auth.override.example"}, {"zelsights", "127.0.0.1:8443"}}));
    // Stored as given; what a rejected value means is the reader's matter.
    EXPECT_EQ(result.intervals, (std::map<std::string, std::int32_t>{{"long", -3}, {"quick", 5}}));
    EXPECT_EQ(result.presenceIntervals.size(), 2U);
    EXPECT_EQ(result.presenceIntervals.at(SupportedPlatform("intervals")), std::make_pair(10, 20));
    EXPECT_EQ(result.presenceIntervals.at(SupportedPlatform("steam")), std::make_pair(30, 40));
    EXPECT_EQ(result.remoteConfigSyncInterval.value(), 900U);
    // Fatal, because the lines below read value(), which needs an optional that is set.
    ASSERT_TRUE(result.smartLoginPlatforms.hasValue());
    // The list has three names with "steam" twice; the set keeps one of them, so two remain.
    EXPECT_EQ(result.smartLoginPlatforms.value().size(), 2U);
    EXPECT_TRUE(result.smartLoginPlatforms.value().contains(SupportedPlatform("epic")));
    EXPECT_EQ(result.telemetryBackend, TelemetryBackend::InsightsCollector);
    EXPECT_EQ(test_support::logLines(endpointsLog),
        (std::vector<std::string>{
            "Setting endpoint auth: auth.override.example", "Setting endpoint zelsights: 127.0.0.1:8443"}));
    // "long" comes before "quick" although the document has them the other way round: the lines
    // follow the sorted order of the keys.
    EXPECT_EQ(test_support::logLines(intervalsLog),
        (std::vector<std::string>{"Setting interval 'long': -3.", "Setting interval 'quick': 5."}));
    EXPECT_TRUE(configurationFileLog.contains("Changing remote remoteConfigSyncInterval to 900s."));
}

// One faulty entry must cost no more than itself: the good neighbours in the same section still
// arrive, and a log line says what was dropped. The exception is a presence section without
// "intervals", which is dropped as a whole.
TEST_F(RemoteConfigurationParse, badSingleEntriesAreSkippedAndTheRestApplies)
{
    struct EntryCase {
        const char* label;
        std::string text;
        std::function<void(const RemoteConfiguration&)> check;
        // Text looked for in the captured lines. The cases whose text stops after a colon leave
        // out the cause that follows it, so they do not depend on the wording of the underlying
        // error.
        std::string expectedLine;
    };
    // An interval of 0 is refused while a negative one is stored, as the full document above shows
    // with -3. For presence, {"intervals": [10, 20], "epic": "x", "steam": [3, 4]} leaves two
    // entries, "intervals" and "steam": the bad one in the middle does not stop the loop over the
    // rest.
    const std::vector<EntryCase> cases = {
        {"empty end-point value", R"({"end_points": {"auth": "", "users": "users.override.example"}})",
            [](const RemoteConfiguration& result) {
                EXPECT_EQ(result.endpoints,
                    (std::unordered_map<std::string, std::string>{{"users", "users.override.example"}}));
            },
            "Endpoints: Empty key [auth] or value [] found in the configuration file."},
        {"empty end-point key", R"({"end_points": {"": "x.example"}})",
            [](const RemoteConfiguration& result) { EXPECT_TRUE(result.endpoints.empty()); },
            "Endpoints: Empty key [] or value [x.example] found in the configuration file."},
        {"zero interval", R"({"intervals": {"quick": 0, "short": 7}})",
            [](const RemoteConfiguration& result) {
                EXPECT_EQ(result.intervals, (std::map<std::string, std::int32_t>{{"short", 7}}));
            },
            "Intervals: Empty key [quick] or invalid value [0] found in the configuration file."},
        {"presence without intervals", R"({"presence": {"steam": [1, 2]}})",
            [](const RemoteConfiguration& result) { EXPECT_TRUE(result.presenceIntervals.empty()); },
            "The remote presence configuration does not have intervals values."},
        {"presence entry of one value", R"({"presence": {"intervals": [10, 20], "steam": [1]}})",
            [](const RemoteConfiguration& result) {
                EXPECT_EQ(result.presenceIntervals.size(), 1U);
                EXPECT_EQ(result.presenceIntervals.at(SupportedPlatform("intervals")), std::make_pair(10, 20));
            },
            "Number of presence interval values for platform steam are not equal to 2. Value list invalid."},
        {"presence entry that is no list", R"({"presence": {"intervals": [10, 20], "epic": "x", "steam": [3, 4]}})",
            [](const RemoteConfiguration& result) { EXPECT_EQ(result.presenceIntervals.size(), 2U); },
            "Failed to extract presence interval values for platform 'epic': "},
        {"presence entry of an empty name", R"({"presence": {"intervals": [10, 20], "": [3, 4]}})",
            [](const RemoteConfiguration& result) { EXPECT_EQ(result.presenceIntervals.size(), 1U); },
            "Failed to extract presence interval values for platform '': "},
    };
    for (const EntryCase& each : cases) {
        SCOPED_TRACE(each.label);
        // New captures for each case, so a line logged by an earlier case cannot satisfy a later
        // one.
        DefaultLoggerCapture defaultLines;
        LogCapture configurationFileLines{"ConfigurationFile"};
        LogCapture intervalsLines{"Intervals"};
        const RemoteConfiguration result = parseRemoteConfiguration(document(each.text), TelemetryBackend::Zelsights);
        each.check(result);
        // The cases log through different loggers, and the table does not say which, so a match in
        // one of the three is enough.
        EXPECT_TRUE(defaultLines.contains(each.expectedLine) || configurationFileLines.contains(each.expectedLine)
            || intervalsLines.contains(each.expectedLine))
            << each.expectedLine;
    }
}

// An override may replace the host and the port but nothing else of an address. A refused value
// leaves no entry, so the service falls back to its built-in host, and a warning is logged.
TEST_F(RemoteConfigurationParse, anOverrideThatIsNoBareHostIsRefused)
{
    // The refused values cover a scheme, path, user info, query and fragment, ports outside 1 to
    // 65535 or not purely digits, a port left empty after the colon, an IPv6 literal, and
    // malformed host labels. The last value holds a single backslash; URL readers disagree on
    // whether it ends the host, so the same text could name either of two hosts.
    const std::vector<std::string> refused
        = {"https://auth.example", "auth.example/path", "user@auth.example", "auth.example:0", "auth.example:65536",
            "auth.example:443x", "auth example", "auth.example?x=1", "-auth.example", "auth..example",
            "auth.example:", "[::1]:443", "auth.example#x", "evil.example\\@auth.example"};
    for (const std::string& value : refused) {
        SCOPED_TRACE(value);
        DefaultLoggerCapture defaultLines;
        // The document is built as objects and not as JSON text, so that each value reaches the
        // parse exactly as listed, without escaping the backslash for JSON.
        Poco::JSON::Object::Ptr endpoints = new Poco::JSON::Object;
        endpoints->set("auth", value);
        Poco::JSON::Object root;
        root.set("end_points", endpoints);
        const RemoteConfiguration result = parseRemoteConfiguration(root, TelemetryBackend::Zelsights);
        EXPECT_TRUE(result.endpoints.empty());
        EXPECT_TRUE(defaultLines.contains("not a host name with an optional port", Poco::Message::PRIO_WARNING));
    }
    // 65535 is the largest port and passes, while 65536 is refused above; together they fix the
    // upper bound. A hyphen is fine inside a label, though not at the start of the host.
    const std::vector<std::string> accepted
        = {"auth.example", "auth.example:8443", "127.0.0.1:65535", "localhost", "a-b.c-d.example"};
    for (const std::string& value : accepted) {
        SCOPED_TRACE(value);
        Poco::JSON::Object::Ptr endpoints = new Poco::JSON::Object;
        endpoints->set("auth", value);
        Poco::JSON::Object root;
        root.set("end_points", endpoints);
        // at() throws when the key is missing, so a value refused by mistake fails the test here
        // too.
        EXPECT_EQ(parseRemoteConfiguration(root, TelemetryBackend::Zelsights).endpoints.at("auth"), value);
    }
}

// A section of the wrong type or a number that cannot be converted throws instead of being
// skipped, so a document is never applied in part. The process-wide configuration set up first
// serves as the witness: its "auth" host has to survive each failure.
TEST_F(RemoteConfigurationParse, aWrongSectionOrValueFailsTheWholeParseAndLeavesTheInstance)
{
    RemoteConfiguration before;
    before.endpoints["auth"] = "kept.example";
    setRemoteConfiguration(std::move(before));

    struct FailureCase {
        const char* label;
        std::string text;
        // Part of the error text. It names the value and, in most cases, the document, so that a
        // conversion error can be traced to its entry.
        std::string message;
    };
    // 4294967296 is 2^32: cut to 32 bits it would become 0 and be skipped as an empty interval, so
    // the range has to be checked before narrowing. An empty name throws in the smart-login list,
    // whereas in the presence section it is logged and skipped.
    const std::vector<FailureCase> cases = {
        {"empty smart-login platform", R"({"smartLoginPlatforms": ["steam", ""]})",
            "Supported platform value cannot be empty"},
        {"sync interval that is no number", R"({"remoteConfigSyncInterval": "soon"})",
            "Cannot convert the value 'remoteConfigSyncInterval' in 'Remote config.json' to int"},
        {"interval that is no number", R"({"intervals": {"quick": "soon"}})",
            "Cannot convert the value 'quick' in 'Remote config.json' to int"},
        {"interval beyond 32 bits", R"({"intervals": {"quick": 4294967296}})", "Cannot convert the value 'quick'"},
        {"end points that are no object", R"({"end_points": ["auth"]})",
            "The value 'end_points' in 'Remote config.json' is not an object"},
        {"presence that is no object", R"({"presence": 5})",
            "The value 'presence' in 'Remote config.json' is not an object"},
        {"smart-login platforms that are no list", R"({"smartLoginPlatforms": "steam"})", "is not an array"},
    };
    for (const FailureCase& each : cases) {
        SCOPED_TRACE(each.label);
        try {
            // The argument is evaluated first, so an exception from the parse leaves before
            // setRemoteConfiguration is entered. This order is what keeps the old configuration
            // whole.
            setRemoteConfiguration(parseRemoteConfiguration(document(each.text), TelemetryBackend::Zelsights));
            // Reached only when the parse returned, which would also have replaced the
            // configuration.
            ADD_FAILURE() << "parsed";
        } catch (const error_handling::TracedError& error) {
            EXPECT_NE(std::string(error.what()).find(each.message), std::string::npos) << error.what();
        }
        // Read after the catch in each pass, so a case that changed the configuration is named by
        // its own trace.
        EXPECT_EQ(remoteConfigurationCopy().endpoints.at("auth"), "kept.example");
    }
    // The configuration outlives the fixture, so the default is put back for tests that run later
    // in this process.
    setRemoteConfiguration(RemoteConfiguration());
}

// Setting a configuration replaces it and does not merge: whatever the new value leaves out is
// gone, even if the old one had it. The first value fills the members checked afterwards, since an
// empty start would prove nothing.
TEST(RemoteConfiguration, replacingEmptiesWhatTheNewValueLacks)
{
    RemoteConfiguration first;
    first.endpoints["auth"] = "a.example";
    first.intervals["quick"] = 3;
    first.remoteConfigSyncInterval = 60U;
    // An empty set still counts as a value, which is not the same as no set at all; after the
    // replacement the optional itself has to be empty.
    first.smartLoginPlatforms = std::unordered_set<fundamentals::SupportedPlatform, SupportedPlatformHash>{};
    first.telemetryBackend = TelemetryBackend::Zelsights;
    setRemoteConfiguration(std::move(first));
    EXPECT_EQ(currentTelemetryBackend(), TelemetryBackend::Zelsights);
    EXPECT_EQ(intervalOverride("quick").value(), 3);

    setRemoteConfiguration(RemoteConfiguration());
    const RemoteConfiguration now = remoteConfigurationCopy();
    EXPECT_TRUE(now.endpoints.empty());
    EXPECT_FALSE(intervalOverride("quick").hasValue());
    EXPECT_FALSE(now.remoteConfigSyncInterval.hasValue());
    EXPECT_FALSE(now.smartLoginPlatforms.hasValue());
    // The backend goes back to the default of a new RemoteConfiguration, which is why the first
    // value used the other one.
    EXPECT_EQ(currentTelemetryBackend(), TelemetryBackend::InsightsCollector);
}

// One accessor: its service key and how to call it with or without the prefix.
struct Accessor {
    const char* key;
    // The built-in hosts of the service, indexed by the numeric value of the environment type.
    const settings::EnvironmentHosts& hosts;
    std::function<std::string(const RemoteConfiguration&, bool)> call;
    bool takesPrefix;
};

// The telemetry host is not in this list because its key and its built-in hosts depend on the
// backend; checkHostsOfEnvironment compares it separately. A new service accessor needs an entry
// here and its key in the override list there.
std::vector<Accessor> accessors()
{
    return {
        {"files", settings::filesHosts, [](const RemoteConfiguration& c, bool) { return c.filesHost(); }, false},
        {"auth", settings::authHosts, [](const RemoteConfiguration& c, bool p) { return c.authHost(p); }, true},
        {"users", settings::usersHosts, [](const RemoteConfiguration& c, bool p) { return c.usersHost(p); }, true},
        {"embed", settings::embedHosts, [](const RemoteConfiguration& c, bool p) { return c.embedHost(p); }, true},
        {"api-status", settings::apiStatusHosts, [](const RemoteConfiguration& c, bool) { return c.apiStatusHost(); },
            false},
        {"changelog", settings::changelogHosts, [](const RemoteConfiguration& c, bool) { return c.changelogHost(); },
            false},
        {"remote-config", settings::remoteConfigHosts,
            [](const RemoteConfiguration& c, bool p) { return c.remoteConfigHost(p); }, true},
        {"login", settings::loginHosts, [](const RemoteConfiguration& c, bool p) { return c.loginHost(p); }, true},
    };
}

// Writes the file from which the environment type is read, creating its folder first because fopen
// does not. The type goes into the JSON unescaped, so it must hold no quotes or backslashes.
void writeEnvironmentType(const std::string& type)
{
    const std::string path = service_library::vessaEnvironmentFilePath();
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    std::FILE* file = std::fopen(path.c_str(), "w");
    // A fatal assertion returns from this function only; the caller goes on, and its own check of
    // the environment type then stops it.
    ASSERT_NE(file, nullptr);
    std::fputs(("{\"environmentType\": \"" + type + "\"}").c_str(), file);
    std::fclose(file);
}

// Every accessor of the process-wide configuration in one environment type, with and without an
// override for every key, and the telemetry host by backend.
void checkHostsOfEnvironment(const std::string& typeText, std::size_t index, bool overridesApply)
{
    writeEnvironmentType(typeText);
    // Fatal, because the index picks the expected host from each table: with the wrong type in
    // force, every comparison below would be against the wrong column.
    ASSERT_EQ(static_cast<std::size_t>(service_library::environmentType()), index);

    for (const TelemetryBackend backend : {TelemetryBackend::InsightsCollector, TelemetryBackend::Zelsights}) {
        for (const bool withOverrides : {false, true}) {
            SCOPED_TRACE(withOverrides ? "with overrides" : "without overrides");
            RemoteConfiguration configuration;
            configuration.telemetryBackend = backend;
            if (withOverrides) {
                for (const char* key : {"files", "auth", "users", "embed", "api-status", "changelog", "remote-config",
                         "login", "zelsights", "insights-collector"}) {
                    // Each key gets a host made from its own name, so an accessor that reads the
                    // override of another service gives a visibly different text. The port shows
                    // that it is carried through.
                    configuration.endpoints[key] = std::string(key) + ".override.example:8443";
                }
            }
            setRemoteConfiguration(std::move(configuration));
            // Taken after the replacement in each pass, so the accessors answer from the
            // configuration just installed.
            const RemoteConfiguration& current = remoteConfiguration();

            // For "auth" with overrides, test expects "auth.override.example:8443", while
            // preproduction expects authHosts.at(2), since overrides are ignored there. Without
            // overrides the built-in host is expected everywhere.
            const auto expected = [&](const char* key, const settings::EnvironmentHosts& hosts) {
                return withOverrides && overridesApply ? std::string(key) + ".override.example:8443"
                                                       : std::string(hosts.at(index));
            };
            for (const Accessor& accessor : accessors()) {
                SCOPED_TRACE(accessor.key);
                EXPECT_EQ(accessor.call(current, false), expected(accessor.key, accessor.hosts));
                if (accessor.takesPrefix) {
                    EXPECT_EQ(accessor.call(current, true), "https://" + expected(accessor.key, accessor.hosts));
                }
            }
            // Overrides for both telemetry keys are set at once, so this also shows that the
            // backend alone decides which of them is used.
            const bool zelsights = backend == TelemetryBackend::Zelsights;
            const std::string telemetry = zelsights ? expected("zelsights", settings::zelsightsHosts)
                                                    : expected("insights-collector", settings::insightsCollectorHosts);
            EXPECT_EQ(current.telemetryHost(false), telemetry);
            EXPECT_EQ(current.telemetryHost(true), "https://" + telemetry);
        }
    }
}

TEST(ServiceHosts, eachEnvironmentTypeTakesItsHostsAndOverridesExceptInPreproduction)
{
    // Type name, its numeric value and whether overrides apply. The number must match the order of
    // EnvironmentType and of the host tables.
    const std::vector<std::tuple<std::string, std::size_t, bool>> environments
        = {{"test", 0, true}, {"development", 1, true}, {"preproduction", 2, false}, {"production", 3, true}};
    for (const auto& [type, index, overridesApply] : environments) {
        SCOPED_TRACE(type);
        // A process for each type keeps process-wide state, such as the installed configuration,
        // from reaching the next type. The init captures copy the values, as structured bindings
        // cannot be captured by plain name before C++20.
        test_support::runInFreshProcess([type = type, index = index, overridesApply = overridesApply] {
            checkHostsOfEnvironment(type, index, overridesApply);
        });
    }
}

TEST(ServiceHosts, theBuiltInHostsFollowTheStagesOfEachService)
{
    // Test and development share every host; the configuration service's production host serves
    // "changelog" everywhere and "api-status" outside test and development.
    for (const Accessor& accessor : accessors()) {
        EXPECT_EQ(accessor.hosts.at(0), accessor.hosts.at(1)) << accessor.key;
    }
    // Index 0 is test and 3 is production, so the test changelog host is compared with the
    // production host of "api-status".
    EXPECT_EQ(settings::changelogHosts.at(0), settings::apiStatusHosts.at(3));
    EXPECT_EQ(settings::apiStatusHosts.at(2), settings::apiStatusHosts.at(3));
    EXPECT_NE(settings::apiStatusHosts.at(0), settings::apiStatusHosts.at(3));
    EXPECT_EQ(settings::zelsightsHosts.at(0), settings::zelsightsHosts.at(3));
    EXPECT_NE(settings::insightsCollectorHosts.at(1), settings::insightsCollectorHosts.at(2));
}

TEST(ServiceHosts, anUnknownEnvironmentTypeGivesAnEmptyHostAndAWarning)
{
    DefaultLoggerCapture capture;
    const RemoteConfiguration configuration;
    const std::string host
        = internals::resolveHost(configuration, internals::serviceHosts("auth"), true, static_cast<EnvironmentType>(7));
    EXPECT_EQ(host, "");
    EXPECT_TRUE(capture.contains("Unknown environment type, 7, returning empty host.", Poco::Message::PRIO_WARNING));
}

} // namespace
} // namespace zel::configuration
