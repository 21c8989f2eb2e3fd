/*
 * Keeps the one context in a function-local static, built on the first call.
 */
#include "zel/problem_reports/ReportContext.h"

namespace zel::problem_reports {

ReportContext& reportContext() noexcept
{
    static ReportContext context;
    return context;
}

} // namespace zel::problem_reports
