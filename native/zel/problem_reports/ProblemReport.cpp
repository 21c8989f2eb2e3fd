/*
 * Collects what a report says about its program, machine and environment, and turns it into a JSON
 * body or a line of text. The constructor reads the report context, Poco and the service library
 * once and then checks the type and subtype. toJson works from those stored values and calls the
 * derived class's writeData for the rest, nesting the results under "meta" and "data".
 */
#include "zel/problem_reports/ProblemReport.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/OperatingSystem.h"
#include "zel/fundamentals/clocks/UtcTime.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ReportContext.h"
#include "zel/problem_reports/ReportUtilities.h"
#include "zel/service_library/EnvironmentSettings.h"
#include "zel/service_library/SharedConstants.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>

#include <fmt/format.h>

namespace zel::problem_reports {

namespace {

using service_library::EnvironmentType;

std::string environmentText(EnvironmentType type)
{
    switch (type) {
    case EnvironmentType::Test:
        return "test";
    case EnvironmentType::Development:
        return "dev";
    case EnvironmentType::Preproduction:
        return "preprod";
    case EnvironmentType::Production:
        return "prod";
    }
    // Reached only by a value that matches none of the four cases, such as one cast from an
    // integer.
    fundamentals::throwUnrecognisedConversion("EnvironmentType", static_cast<std::int64_t>(type));
}

// Host name and Ethernet address identify the machine, so production reports leave them out.
template <typename Query>
fundamentals::Optional<std::string> machineDetail(bool production, Query query, const std::string& failure)
{
    // Returns before the query runs, so in production the machine is not even asked.
    if (production) {
        return {};
    }
    try {
        // Only Poco exceptions become an empty value with a warning; another kind would leave the
        // constructor and no report would exist.
        return query();
    } catch (const Poco::Exception& exception) {
        warnPocoException(exception, failure);
        return {};
    }
}

} // namespace

ProblemReport::ProblemReport(std::string type, std::string subtype)
    : m_type(fundamentals::trim(type))
{
    const ReportContext& context = reportContext();
    m_applicationType = context.applicationType.value();
    m_componentVersion = fmt::format("{:f}", context.componentVersion.value());
    try {
        // On failure the build stays an empty string and the report is still made, since this
        // detail is not worth losing it for.
        m_osBuild = Poco::Environment::osVersion();
    } catch (const Poco::Exception& exception) {
        warnPocoException(exception, "Determining the OS version build failed.");
    }
    m_osName = service_library::operatingSystemFamily;
    m_osVersion = fmt::format("{}", fundamentals::detectOperatingSystem());
    m_updateChannel = context.updateChannel.value();

    service_library::environmentSettings();
    const EnvironmentType environment = service_library::environmentType();
    const bool production = environment == EnvironmentType::Production;
    m_hostname = machineDetail(
        production, [] { return Poco::Environment::nodeName(); }, "Determining the hostname failed.");
    m_ethernetAddress = machineDetail(
        production, [] { return Poco::Environment::nodeId(); }, "Determining the IP address failed.");
    m_environment = environmentText(environment);
    m_subtype = fundamentals::trim(subtype);
    // Date and identifier are fixed here, so they tell when the report was built, not when it was
    // posted, and repeated toJson calls give the same ones.
    m_date = fundamentals::currentUtcTimeIso();
    m_uuid = Poco::UUIDGenerator::defaultGenerator().create().toString();

    // Tested after trimming, so a type of blanks only counts as empty too.
    if (m_type.empty()) {
        throw error_handling::TracedError("The type cannot be empty.");
    }
    if (m_subtype.empty()) {
        throw error_handling::TracedError("The subtype cannot be empty.");
    }
    // With both trimmed, a type "crash" and a subtype " Crash " count as equal and throw.
    if (fundamentals::equalsIgnoreCase(m_type, m_subtype)) {
        throw error_handling::TracedError("The type and subtype cannot be the same, " + m_type + ".");
    }
}

ProblemReport::~ProblemReport() = default;

// The default lets every report through. The sender asks before it restarts the resend timer, so
// an override that refuses does not use up the interval for its type and subtype. toString asks as
// well, so an override can run more than once for one report.
bool ProblemReport::shouldSend() const
{
    return true;
}

Poco::JSON::Object ProblemReport::toJson() const noexcept
{
    try {
        Poco::JSON::Object root;
        root.set("type", m_type);
        root.set("uuid", m_uuid);
        root.set("date", m_date);

        // Nested objects go in as pointers, which readers of the body expect.
        Poco::JSON::Object::Ptr data = new Poco::JSON::Object;
        data->set("problem_sub_type", m_subtype);
        // An exception from the derived class lands in the handlers below, and the partly built
        // body is dropped as a whole.
        writeData(*data);

        Poco::JSON::Object::Ptr operatingSystem = new Poco::JSON::Object;
        operatingSystem->set("build", m_osBuild);
        operatingSystem->set("name", m_osName);
        operatingSystem->set("version", m_osVersion);

        Poco::JSON::Object::Ptr meta = new Poco::JSON::Object;
        meta->set("application_type", m_applicationType);
        meta->set("component_version", m_componentVersion);
        meta->set("operating_system", operatingSystem);
        meta->set("update_channel", m_updateChannel);
        meta->set("environment", m_environment);
        // Both are empty in production, and also where the query failed in the constructor.
        setOptionalValue(*meta, "hostname", m_hostname);
        setOptionalValue(*meta, "ethernet_address", m_ethernetAddress);

        root.set("meta", meta);
        root.set("data", data);
        return root;
    } catch (const std::exception& exception) {
        logging::logError("Failure while generating problem report data. {}", exception.what());
    } catch (...) {
        logging::logError("Unknown failure while generating problem report data.");
    }
    // Nothing is thrown, so a caller can recognise the failure only by the object having no keys.
    return Poco::JSON::Object();
}

std::string ProblemReport::toString() const
{
    // Covers the common fields only; what writeData adds does not appear here.
    return fmt::format("type ({}), unique identifier ({}), created at ({}), log files ('{}'), application type ({}), "
                       "component version ({}), operating system ({}), OS version ({}), OS build version ({}), "
                       "channel ({}), hostname ({})), ethernet address ({}), environment ({}), subtype ({}), "
                       "should be sent ({})",
        m_type, m_uuid, m_date, fmt::join(m_logFiles, "', '"), m_applicationType, m_componentVersion, m_osName,
        m_osVersion, m_osBuild, m_updateChannel, m_hostname, m_ethernetAddress, m_environment, m_subtype, shouldSend());
}

} // namespace zel::problem_reports
