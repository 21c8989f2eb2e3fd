/*
 * Answers the page's questions about the machine from three kinds of source: values fixed at
 * construction, values looked up on demand, and the online state pushed in through setOnlineState.
 * Driver versions and the region table sit in function-local statics, built at first use and
 * shared by all instances. Values that may be absent reach the page as null through toPageValue.
 */
#include "zel/launcher_frontend/external/launcher_frontend/SystemContext.h"

#include "zel/frontend_contexts/ChannelConventions.h"
#include "zel/fundamentals/OperatingSystem.h"
#include "zel/fundamentals/Version.h"
#include "zel/logging/Logging.h"
#include "zel/operating_system/WindowsRegistry.h"
#include "zel/system_environment/GpuDriverVersions.h"
#include "zel/system_environment/UserCountry.h"

#include <fmt/format.h>

#include <map>
#include <utility>

namespace zel::launcher_frontend {
namespace {

using system_environment::GpuVendors;

const system_environment::GpuDriverVersions& driverVersions()
{
    // The initializer runs once, at the first driver query of any vendor, and reads all vendors
    // together. A driver updated while the launcher runs therefore shows only after a restart.
    static const system_environment::GpuDriverVersions versions = [] {
        const operating_system::WindowsRegistry registry(system_environment::displayAdapterClassKey);
        return system_environment::gpuDriverVersions(registry, system_environment::driverVersionExtractors());
    }();
    return versions;
}

QVariant driverVersion(GpuVendors vendor)
{
    const auto found = driverVersions().find(vendor);
    // A vendor without an entry gives a null variant, not an empty text.
    if (found == driverVersions().end()) {
        return {};
    }
    return frontend_contexts::toPageValue(found->second,
        [](const fundamentals::Version& version) { return QString::fromStdString(fmt::format("{}", version)); });
}

const std::map<std::string, std::string>& storeRegions()
{
    // Keys are upper-case alpha-3 codes. emplace keeps an existing entry, so a code added to the
    // list and again below would stay "EU".
    static const std::map<std::string, std::string> regions = [] {
        std::map<std::string, std::string> table;
        for (const char* code : {"AUT", "BEL", "BGR", "CYP", "CZE", "DEU", "DNK", "ESP", "EST", "FIN", "FRA", "GRC",
                 "HRV", "HUN", "IRL", "ITA", "LTU", "LUX", "LVA", "MLT", "NLD", "PRT", "ROU", "SVK", "SVN", "SWE"}) {
            table.emplace(code, "EU");
        }
        table.emplace("CAN", "NA");
        table.emplace("USA", "NA");
        // Poland has a region of its own and is for that reason absent from the "EU" list.
        table.emplace("POL", "PL");
        table.emplace("GBR", "UK");
        return table;
    }();
    return regions;
}

} // namespace

// Looks the country up once and hands it to the other constructor, which takes any country and so
// does not depend on the system's settings.
SystemContext::SystemContext(bool isOnSteamDeck, QObject* parent)
    : SystemContext(isOnSteamDeck, system_environment::userCountry(), parent)
{
}

SystemContext::SystemContext(bool isOnSteamDeck, fundamentals::Optional<std::string> country, QObject* parent)
    : FrontendContext(parent)
    , m_isOnSteamDeck(isOnSteamDeck)
    , m_country(std::move(country))
{
}

frontend_contexts::ContextRegistration SystemContext::registration()
{
    return {QStringLiteral("system"), this, {}};
}

QString SystemContext::os()
{
    return QStringLiteral("windows");
}

QString SystemContext::osVersion()
{
    return QString::fromStdString(fundamentals::toString(fundamentals::detectOperatingSystem()));
}

QVariant SystemContext::nvidiaDriverVersion()
{
    return driverVersion(GpuVendors::Nvidia);
}

QVariant SystemContext::amdDriverVersion()
{
    return driverVersion(GpuVendors::Amd);
}

QVariant SystemContext::intelDriverVersion()
{
    return driverVersion(GpuVendors::Intel);
}

QString SystemContext::onlineState() const
{
    return frontend_contexts::toPageText(m_onlineState);
}

QVariant SystemContext::country() const
{
    return frontend_contexts::toPageValue(m_country);
}

QVariant SystemContext::storeRegion() const
{
    // An undetermined country gives null without a log line; only a known country outside the
    // table, such as "CHE", is logged below.
    if (!m_country.hasValue()) {
        return {};
    }
    fundamentals::Optional<std::string> region = storeRegionOf(m_country.value());
    if (!region.hasValue()) {
        logging::logDebug("Unsupported store location: {}.", m_country.value());
    }
    return frontend_contexts::toPageValue(region);
}

void SystemContext::setOnlineState(environment::OnlineStatus onlineState)
{
    // Stored before the signal, so a handler that reads onlineState() already gets the new state.
    m_onlineState = onlineState;
    emit onlineStateChanged(frontend_contexts::toPageText(m_onlineState));
}

fundamentals::Optional<std::string> storeRegionOf(const std::string& countryCode)
{
    // find leaves the shared table untouched for an unknown code, where operator[] would need a
    // mutable map and add an entry.
    const auto found = storeRegions().find(countryCode);
    if (found == storeRegions().end()) {
        return {};
    }
    return fundamentals::Optional<std::string>(found->second);
}

} // namespace zel::launcher_frontend
