/*
 * Queued Qt signals look up argument types by name, so each spelling of ReportId must be
 * registered.
 */
#include "zel/problem_reports/ReportId.h"

namespace zel::problem_reports {

void registerReportIdMetaType()
{
    qRegisterMetaType<ReportId>("zel::problem_reports::ReportId");
    qRegisterMetaType<ReportId>("problem_reports::ReportId");
}

} // namespace zel::problem_reports
