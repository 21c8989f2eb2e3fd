/*
 * Supplies the report context and the concrete report classes for the tests. The context has to be
 * filled before a report is constructed, because construction reads it. PlainReport lets a test
 * choose the names, whether the report wants to be sent and whether writing its data fails; the
 * other two pass values on to existing report types.
 */
#pragma once

#include "zel/problem_reports/ClientApplicationFailedType.h"
#include "zel/problem_reports/ClientSelfUpdateFailedType.h"
#include "zel/problem_reports/ReportContext.h"

#include <stdexcept>
#include <string>

namespace zel::problem_reports::testing {

// The context that the sender's install would set.
inline void setTestReportContext()
{
    // Refers to the process-wide context, so the values stay in force after this function returns.
    ReportContext& context = reportContext();
    context.applicationType = std::string("ZELlauncher");
    context.componentVersion = fundamentals::Version{4, 2, 0, 4};
    context.clientIdentifier = std::string("60819043817756601");
    context.updateChannel = std::string("master");
}

// A concrete report with a chosen type and subtype and one data key.
class PlainReport : public ProblemReport {
public:
    PlainReport(std::string type, std::string subtype, bool send = true, bool failWriting = false)
        : ProblemReport(std::move(type), std::move(subtype))
        , m_send(send)
        , m_failWriting(failWriting)
    {
    }

    void addLogFile(const std::string& name) { m_logFiles.insert(name); }
    [[nodiscard]] bool shouldSend() const override { return m_send; }

protected:
    void writeData(Poco::JSON::Object& data) const override
    {
        // Lets a test see how toJson deals with an exception from a derived class.
        if (m_failWriting) {
            throw std::runtime_error("writing went wrong");
        }
        data.set("detail", std::string("plain"));
    }

private:
    bool m_send;
    bool m_failWriting;
};

class ApplicationFailedReport : public ClientApplicationFailedType {
public:
    explicit ApplicationFailedReport(ClientApplicationFailedData data)
        : ClientApplicationFailedType("app_failed", std::move(data))
    {
    }
};

class SelfUpdateFailedReport : public ClientSelfUpdateFailedType {
public:
    // Each {} leaves its field unset, which gives no key in the body; the empty string is a value
    // and is written as "".
    SelfUpdateFailedReport()
        : ClientSelfUpdateFailedType("self_update_failed", std::string("C:/a"), {}, std::string(""),
            std::string("desktop-zel-launcher"), {}, std::string("404"), {}, std::string("4.1.0.0"), {},
            std::string("/updateStrategy=Move"))
    {
    }
};

} // namespace zel::problem_reports::testing
