/*
 * Writes the details of a launcher failure into a report's JSON data, one fixed key for each field
 * that is present. The data is moved in at construction and only read afterwards. The notification
 * and the database session become nested objects, added only when they have a value.
 */
#include "zel/problem_reports/ClientApplicationFailedType.h"

#include "zel/problem_reports/ReportUtilities.h"

#include <fmt/format.h>

namespace zel::problem_reports {

// The report type is fixed here for the whole family, so a derived report chooses just its subtype
// and data.
ClientApplicationFailedType::ClientApplicationFailedType(std::string subtype, ClientApplicationFailedData data)
    : ProblemReport("client_application_failed", std::move(subtype))
    , m_data(std::move(data))
{
}

ClientApplicationFailedType::~ClientApplicationFailedType() = default;

void ClientApplicationFailedType::writeData(Poco::JSON::Object& data) const
{
    if (m_data.releaseKey.hasValue()) {
        // The key is a PlatformProductId and not a string, so it is formatted to text first.
        data.set("release_key", fmt::format("{}", m_data.releaseKey.value()));
    }
    setOptionalValue(data, "problematic_path", m_data.problematicPath);
    setOptionalValue(data, "cpp_error_message", m_data.cppErrorMessage);
    setOptionalValue(data, "thread_name", m_data.threadName);
    setOptionalValue(data, "working_dir", m_data.workingDir);
    setOptionalValue(data, "cpp_exception", m_data.cppException);
    if (m_data.pusherNotification.hasValue()) {
        // Poco's Ptr counts references: the outer object shares the child, which therefore
        // outlives this block.
        Poco::JSON::Object::Ptr notification = new Poco::JSON::Object;
        notification->set("raw_type", m_data.pusherNotification.value().rawType);
        notification->set("raw_content", m_data.pusherNotification.value().rawContent);
        data.set("pusher_notification", notification);
    }
    setOptionalValue(data, "context", m_data.context);
    setOptionalValue(data, "i_frame_name", m_data.iFrameName);
    setOptionalValue(data, "process_arguments", m_data.processArguments);
    setOptionalValue(data, "process_return_code", m_data.processReturnCode);
    if (m_data.databaseSession.hasValue()) {
        Poco::JSON::Object::Ptr session = new Poco::JSON::Object;
        session->set("name", m_data.databaseSession.value().name);
        // A session can be present without an operation; it then holds "name" alone.
        setOptionalValue(*session, "operation", m_data.databaseSession.value().operation);
        data.set("database_session", session);
    }
    setOptionalValue(data, "task_id", m_data.taskId);
    setOptionalValue(data, "tray_state", m_data.trayState);
}

} // namespace zel::problem_reports
