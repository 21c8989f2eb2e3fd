/*
 * Checks three contexts that tell the page about its surroundings: the system with its country,
 * drivers and online state, the addresses of the remote services, and the opening of store pages.
 * Most system and configuration properties are constant, so these tests set up the environment,
 * registry or configuration before they build the context. Some of that state belongs to the whole
 * process, which is why one test runs in a process of its own and another puts the former
 * configuration back. The store tests follow a page request to its signal or to its failure and
 * log line.
 */
#include "zel/launcher_frontend/external/launcher_frontend/ConfigurationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/StoreContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/SystemContext.h"

#include "platform/registry/RegistryKey.h"
#include "zel/configuration/RemoteConfiguration.h"
#include "zel/system_environment/GpuDriverVersions.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <QtCore/QMetaProperty>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using environment::OnlineStatus;
using fundamentals::Optional;

// Maps three-letter country codes to store regions. A country without a region still shows up as
// the country; just its region is null, and one log line names it.
TEST(SystemContextTest, storeRegionOfEveryCountry)
{
    struct Case {
        Optional<std::string> country;
        QVariant region;
    };
    std::vector<Case> cases;
    // These 26 codes and POL, added below, make up the 27 member states of the European Union.
    for (const char* code : {"AUT", "BEL", "BGR", "CYP", "CZE", "DEU", "DNK", "ESP", "EST", "FIN", "FRA", "GRC", "HRV",
             "HUN", "IRL", "ITA", "LTU", "LUX", "LVA", "MLT", "NLD", "PRT", "ROU", "SVK", "SVN", "SWE"}) {
        cases.push_back({Optional<std::string>(code), "EU"});
    }
    cases.push_back({Optional<std::string>("CAN"), "NA"});
    cases.push_back({Optional<std::string>("USA"), "NA"});
    // In the European Union, yet a region of its own.
    cases.push_back({Optional<std::string>("POL"), "PL"});
    cases.push_back({Optional<std::string>("GBR"), "UK"});
    // Three ways to have no region: a country outside the table, a code in lower case, since the
    // comparison respects case, and an empty code. The empty one is still a given value, so it is
    // looked up and logged as "Unsupported store location: .", unlike no country at all.
    cases.push_back({Optional<std::string>("CHE"), QVariant()});
    cases.push_back({Optional<std::string>("pol"), QVariant()});
    cases.push_back({Optional<std::string>(""), QVariant()});

    QObject window;
    for (const Case& c : cases) {
        // A fresh capture for each country, so the expected lines need no offset. It is created
        // before the context because the line may be written as early as in the constructor.
        const test_support::DefaultLoggerCapture log;
        // The context is a local object although it has a parent. It is destroyed at the end of
        // each round, before the window, and takes itself off the window's list of children, so it
        // is not deleted twice.
        const SystemContext context(false, c.country, &window);
        EXPECT_EQ(context.country(), QVariant(QString::fromStdString(c.country.value()))) << c.country.value();
        EXPECT_EQ(context.storeRegion(), c.region) << c.country.value();
        const std::vector<std::string> expectedLines = c.region.isNull()
            ? std::vector<std::string>{"Unsupported store location: " + c.country.value() + "."}
            : std::vector<std::string>{};
        EXPECT_EQ(test_support::logLines(log), expectedLines) << c.country.value();
    }
}

// Without a country there is nothing to look up, so the log stays empty and no unsupported
// location is reported.
TEST(SystemContextTest, noCountryGivesNullForBothWithoutALookup)
{
    const test_support::DefaultLoggerCapture log;
    QObject window;
    const SystemContext context(true, {}, &window);
    EXPECT_TRUE(context.country().isNull());
    EXPECT_TRUE(context.storeRegion().isNull());
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(context.isOnSteamDeck());
}

TEST(SystemContextTest, theCountryComesFromTheSystem)
{
    // LC_ALL outranks the single locale categories. It has to be unset, or a value from the
    // machine running the test would hide the LC_ADDRESS set below.
    const test_support::ScopedEnvironmentVariable all("LC_ALL", std::nullopt);
    const test_support::ScopedEnvironmentVariable address("LC_ADDRESS", "en_GB.UTF-8");
    QObject window;
    // The constructor without a country argument finds it out itself: en_GB gives GBR, and this in
    // turn gives the region UK.
    const SystemContext context(false, &window);
    EXPECT_EQ(context.country(), QVariant(QStringLiteral("GBR")));
    EXPECT_EQ(context.storeRegion(), QVariant(QStringLiteral("UK")));
}

// Four calls give four signals, although the first repeats the starting state Unknown and the
// third repeats Online. A listener can thus rely on a signal for each report.
TEST(SystemContextTest, everyOnlineStateIsAnnouncedAlsoWhenUnchanged)
{
    QObject window;
    SystemContext context(false, {}, &window);
    QSignalSpy states(&context, &SystemContext::onlineStateChanged);
    EXPECT_EQ(context.onlineState(), "Unknown");

    for (const OnlineStatus status :
        {OnlineStatus::Unknown, OnlineStatus::Online, OnlineStatus::Online, OnlineStatus::Offline}) {
        context.setOnlineState(status);
    }

    QStringList sent;
    // A spy is a list of emissions, each of them a list of arguments; the state is the first
    // argument.
    for (const QList<QVariant>& arguments : states) {
        sent.push_back(arguments.at(0).toString());
    }
    EXPECT_EQ(sent, (QStringList{"Unknown", "Online", "Online", "Offline"}));
    EXPECT_EQ(context.onlineState(), "Offline");
}

// A property declared constant is read once by a binding, so a value that can change must not be
// declared so. The online state is the one that does change.
TEST(SystemContextTest, propertiesAreConstantButTheOnlineState)
{
    QObject window;
    SystemContext context(true, {}, &window);
    EXPECT_EQ(context.registration().name, "system");
    const QMetaObject* meta = context.metaObject();
    // Starting at propertyOffset leaves out objectName, which QObject brings along and which is
    // writable.
    for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        EXPECT_FALSE(property.isWritable()) << property.name();
        EXPECT_EQ(property.isConstant(), std::string(property.name()) != "onlineState") << property.name();
    }
    // A new property changes this count, which makes its author decide whether it is constant.
    EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), 9);
    EXPECT_EQ(context.os(), "windows");
}

// The driver versions are read once per process: a fresh one, whose registry the test fills.
TEST(SystemContextTest, driverVersionsComeFromTheDisplayAdaptersOnceAProcess)
{
    test_support::runInFreshProcess([] {
        // Writes one display adapter as a numbered subkey of the adapter class key. The assertion
        // works here because the lambda returns nothing; if a write fails, it leaves the lambda
        // but not the test.
        const auto addAdapter = [](const QString& name, const std::map<QString, QString>& values) {
            platform::registry::RegistryKey key(system_environment::displayAdapterClassKey);
            key.beginGroup(name);
            for (const auto& [valueName, value] : values) {
                ASSERT_TRUE(key.setValue(valueName, value));
            }
        };
        addAdapter("0000",
            {{system_environment::driverDescriptionValue, "NVIDIA GeForce RTX 3070"},
                {system_environment::driverVersionValue, "31.0.15.3623"}});
        addAdapter("0001",
            {{system_environment::driverDescriptionValue, "Intel(R) UHD Graphics 770"},
                {system_environment::driverVersionValue, "31.0.101.2111"}});

        QObject window;
        const SystemContext context(false, {}, &window);
        // NVIDIA's own version number is in the last five digits of the Windows one: 31.0.15.3623
        // ends in 5 and 3623, which gives 536.23, filled up to four parts. The Intel version below
        // is passed on as it is.
        EXPECT_EQ(context.nvidiaDriverVersion(), QVariant(QStringLiteral("536.23.0.0")));
        EXPECT_TRUE(context.amdDriverVersion().isNull());
        EXPECT_EQ(context.intelDriverVersion(), QVariant(QStringLiteral("31.0.101.2111")));

        // An AMD adapter that turns up after the first read must not be seen any more, since the
        // versions are kept for the life of the process. The getter therefore still gives null.
        addAdapter("0002",
            {{system_environment::driverDescriptionValue, "Radeon RX 7900"},
                {system_environment::driverVersionValue, "31.0.22000.11"},
                {system_environment::radeonSoftwareVersionValue, "23.11.1"}});
        EXPECT_TRUE(context.amdDriverVersion().isNull());
    });
}

// Replaces the configuration of the whole process for the time of the test. The context is built
// and read between the two calls that set it, so the result is the same whether the hosts are
// taken in the constructor or in the getters.
TEST(ConfigurationContextTest, eachHostIsTheHttpsAddressOfItsService)
{
    const configuration::RemoteConfiguration previous = configuration::remoteConfigurationCopy();
    configuration::RemoteConfiguration changed = previous;
    changed.endpoints = {{"remote-config", "rc.example.test"}, {"auth", "auth.example.test"},
        {"login", "login.example.test:8443"}, {"embed", "embed.example.test"}, {"users", "users.example.test"}};
    configuration::setRemoteConfiguration(std::move(changed));

    QObject window;
    ConfigurationContext context(&window);
    std::map<std::string, QVariant> read;
    const QMetaObject* meta = context.metaObject();
    // Walks over all properties the class declares instead of naming five, so an additional one
    // would make the comparison of the maps fail.
    for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        EXPECT_TRUE(property.isConstant()) << property.name();
        read[property.name()] = property.read(&context);
    }
    // The former configuration is put back before the results are compared, as later tests in this
    // process read the same one. The values were copied into the map and are not affected.
    configuration::RemoteConfiguration restored = previous;
    configuration::setRemoteConfiguration(std::move(restored));

    EXPECT_EQ(read,
        (std::map<std::string, QVariant>{{"remoteConfigurationHost", QStringLiteral("https://rc.example.test")},
            {"authenticationHost", QStringLiteral("https://auth.example.test")},
            {"logInHost", QStringLiteral("https://login.example.test:8443")},
            {"embedHost", QStringLiteral("https://embed.example.test")},
            {"usersHost", QStringLiteral("https://users.example.test")}}));
    EXPECT_EQ(context.registration().name, "configuration");
}

TEST(ConfigurationContextTest, builtInHostsStartWithHttpsToo)
{
    QObject window;
    ConfigurationContext context(&window);
    for (const QString& host : {context.remoteConfigurationHost(), context.authenticationHost(), context.logInHost(),
             context.embedHost(), context.usersHost()}) {
        EXPECT_TRUE(host.startsWith("https://")) << host.toStdString();
        EXPECT_GT(host.size(), 8) << host.toStdString();
    }
}

// Runs game and DLC requests through the same table. A valid request emits its own signal and
// nothing else. A refused one emits openStoreFinished with false, and it does so for an empty
// platform too, where a game launch would stay silent. Games and DLCs are looked up in separate
// tables, so an id from one is refused by the other.
TEST(StoreContextTest, storePageRequestsFromThePage)
{
    struct Case {
        bool isDlc;
        QString platform;
        QString id;
        // The single event expected for the case; the comparison below also fails if a second one
        // is sent.
        std::string event;
        std::string errorLine;
    };
    const std::vector<Case> cases{
        {false, "steam", "grimoval3", "game steam grimoval3", ""},
        {false, "", "grimoval3", "finished false",
            "Failed to prepare the requested game, grimoval3, for launching the store page. Supported platform value "
            "cannot be empty"},
        {false, "steam", "grimoval4", "finished false",
            "Failed to prepare the requested game, grimoval4, for launching the store page. The ZEL Game ID "
            "'grimoval4' is not a known game."},
        {true, "epic", "g3_seasonPass", "dlc epic g3_seasonPass", ""},
        {true, "", "g3_seasonPass", "finished false",
            "Failed to prepare the requested DLC, g3_seasonPass, for launching the store page. Supported platform "
            "value cannot be empty"},
        // A game id is not a DLC id.
        {true, "niv", "grimoval3", "finished false",
            "Failed to prepare the requested DLC, grimoval3, for launching the store page. The ZEL DLC ID "
            "'grimoval3' is not a known DLC."},
    };
    QObject window;
    auto* context = new StoreContext(&window);
    EXPECT_EQ(context->registration().name, "store");
    std::vector<std::string> events;
    QObject::connect(context, &StoreContext::openGameStorePageRequested,
        [&events](const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game) {
            events.push_back(fmt::format("game {} {}", platform.value(), game));
        });
    QObject::connect(context, &StoreContext::openDlcStorePageRequested,
        [&events](const fundamentals::SupportedPlatform& platform, const environment::ZelDlcId& dlc) {
            events.push_back(fmt::format("dlc {} {}", platform.value(), dlc));
        });
    QObject::connect(context, &StoreContext::openStoreFinished,
        [&events](bool wasSuccessful) { events.push_back(fmt::format("finished {}", wasSuccessful)); });

    for (const Case& c : cases) {
        // Replaced in each round, so that the lines compared belong to this request alone.
        const test_support::DefaultLoggerCapture log;
        events.clear();
        if (c.isDlc) {
            context->openDlcStorePage(c.platform, c.id);
        } else {
            context->openGameStorePage(c.platform, c.id);
        }
        EXPECT_EQ(events, std::vector<std::string>{c.event}) << c.id.toStdString();
        // The request is logged before the values are checked, so this line comes first for
        // refused requests too, and the error follows it.
        std::vector<std::string> lines{c.isDlc
                ? fmt::format("Requested to open '{}' DLC store page on the '{}' platform.", c.id, c.platform)
                : fmt::format("Requested to open '{}' game store page on the '{}' platform.", c.id, c.platform)};
        if (!c.errorLine.empty()) {
            lines.push_back(c.errorLine);
        }
        EXPECT_EQ(test_support::logLines(log), lines) << c.id.toStdString();
    }
}

} // namespace
} // namespace zel::launcher_frontend
