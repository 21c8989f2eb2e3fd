#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <set>
#include <string>

namespace zel::problem_reports {

// One event for the telemetry service: the program and machine it happened on, a type and a
// subtype, and the concrete report's own data. Reports are plain values, built on any thread and
// handed to the sender by reference; writeData and shouldSend run under the sender's lock and must
// not call into the sender.
class ProblemReport {
public:
    [[nodiscard]] virtual bool shouldSend() const;
    virtual ~ProblemReport();

    // The whole body; never throws. A failure is logged and gives an empty object.
    [[nodiscard]] Poco::JSON::Object toJson() const noexcept;

    [[nodiscard]] const std::string& type() const noexcept { return m_type; }
    [[nodiscard]] const std::string& subtype() const noexcept { return m_subtype; }
    [[nodiscard]] const std::string& uuid() const noexcept { return m_uuid; }
    [[nodiscard]] const std::string& date() const noexcept { return m_date; }
    [[nodiscard]] const std::set<std::string>& logFiles() const noexcept { return m_logFiles; }
    [[nodiscard]] const fundamentals::Optional<std::string>& hostname() const noexcept { return m_hostname; }
    [[nodiscard]] const fundamentals::Optional<std::string>& ethernetAddress() const noexcept
    {
        return m_ethernetAddress;
    }

    // The text form that the sender logs.
    [[nodiscard]] std::string toString() const;

protected:
    // Trims both texts. Throws TracedError for an empty type or subtype or two equal ones
    // (ignoring case), BadOptionalAccess before the sender's install set the report context.
    ProblemReport(std::string type, std::string subtype);
    ProblemReport(const ProblemReport&) = default;
    ProblemReport& operator=(const ProblemReport&) = default;

    // Adds the report's own keys to "data", which already holds "problem_sub_type".
    virtual void writeData(Poco::JSON::Object& data) const = 0;

    // Names of log files that belong to the report; shown in its text form, never sent.
    std::set<std::string> m_logFiles;

private:
    std::string m_type;
    std::string m_applicationType;
    std::string m_componentVersion;
    std::string m_osBuild;
    std::string m_osName;
    std::string m_osVersion;
    std::string m_updateChannel;
    fundamentals::Optional<std::string> m_hostname;
    fundamentals::Optional<std::string> m_ethernetAddress;
    std::string m_environment;
    std::string m_subtype;
    std::string m_date;
    std::string m_uuid;
};

} // namespace zel::problem_reports

template <>
struct fmt::formatter<zel::problem_reports::ProblemReport> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const zel::problem_reports::ProblemReport& report, FormatContext& context) const
    {
        return fmt::format_to(context.out(), "{}", report.toString());
    }
};
