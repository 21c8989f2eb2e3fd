/*
 * Gives self-update failure reports a common base that holds their optional texts and writes them
 * out. The protected constructor leaves creation to derived classes, which need to supply only a
 * subtype and the texts.
 */
#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/problem_reports/ProblemReport.h"

#include <string>

namespace zel::problem_reports {

// The family of reports about a self-update (or a data migration after one) failing.
class ClientSelfUpdateFailedType : public ProblemReport {
public:
    using Text = fundamentals::Optional<std::string>;

    ~ClientSelfUpdateFailedType() override;

protected:
    // The ten texts share one type, so two swapped arguments still compile and end up under each
    // other's keys.
    ClientSelfUpdateFailedType(std::string subtype, Text problematicPath, Text destinationPath, Text context,
        Text componentName, Text cppException, Text responseCode, Text cppErrorMessage, Text migratedFrom,
        Text failureReason, Text processArguments);

    void writeData(Poco::JSON::Object& data) const override;

private:
    Text m_problematicPath;
    Text m_destinationPath;
    Text m_context;
    Text m_componentName;
    Text m_cppException;
    Text m_responseCode;
    Text m_cppErrorMessage;
    Text m_migratedFrom;
    Text m_failureReason;
    Text m_processArguments;
};

} // namespace zel::problem_reports
