/*
 * Carries ten optional texts about a failed self-update from a derived report's constructor into
 * the JSON body. The constructor hands a fixed type and the caller's subtype to the base, which
 * checks them, and stores the texts unchanged. They are read again when ProblemReport::toJson
 * calls writeData.
 */
#include "zel/problem_reports/ClientSelfUpdateFailedType.h"

#include "zel/problem_reports/ReportUtilities.h"

namespace zel::problem_reports {

// The base constructor runs first, so a subtype that is blank or equals the fixed type throws
// before a text is stored.
ClientSelfUpdateFailedType::ClientSelfUpdateFailedType(std::string subtype, Text problematicPath, Text destinationPath,
    Text context, Text componentName, Text cppException, Text responseCode, Text cppErrorMessage, Text migratedFrom,
    Text failureReason, Text processArguments)
    : ProblemReport("client_self_update_failed", std::move(subtype))
    , m_problematicPath(std::move(problematicPath))
    , m_destinationPath(std::move(destinationPath))
    , m_context(std::move(context))
    , m_componentName(std::move(componentName))
    , m_cppException(std::move(cppException))
    , m_responseCode(std::move(responseCode))
    , m_cppErrorMessage(std::move(cppErrorMessage))
    , m_migratedFrom(std::move(migratedFrom))
    , m_failureReason(std::move(failureReason))
    , m_processArguments(std::move(processArguments))
{
}

ClientSelfUpdateFailedType::~ClientSelfUpdateFailedType() = default;

void ClientSelfUpdateFailedType::writeData(Poco::JSON::Object& data) const
{
    // toJson has already put problem_sub_type into this object; a key of that name here would
    // replace it.
    setOptionalValue(data, "problematic_path", m_problematicPath);
    setOptionalValue(data, "destination_path", m_destinationPath);
    setOptionalValue(data, "context", m_context);
    setOptionalValue(data, "component_name", m_componentName);
    setOptionalValue(data, "cpp_exception", m_cppException);
    setOptionalValue(data, "response_code", m_responseCode);
    setOptionalValue(data, "cpp_error_message", m_cppErrorMessage);
    setOptionalValue(data, "migrated_from", m_migratedFrom);
    setOptionalValue(data, "failure_reason", m_failureReason);
    setOptionalValue(data, "process_arguments", m_processArguments);
}

} // namespace zel::problem_reports
