/*
 * Holds the three values shared by the post-mortem reports and writes them as JSON members in
 * writeData. The report type "post_mortem" is fixed here, so a derived class chooses only the
 * subtype, and its values do not change after construction.
 */
#include "zel/crash_handling/PostMortemType.h"

#include "zel/problem_reports/ReportUtilities.h"

namespace zel::crash_handling {

PostMortemType::PostMortemType(
    std::string subtype, std::string failureReason, fundamentals::Optional<std::string> stackTrace, std::string gameId)
    : ProblemReport("post_mortem", std::move(subtype))
    , m_failureReason(std::move(failureReason))
    , m_stackTrace(std::move(stackTrace))
    , m_gameId(std::move(gameId))
{
}

PostMortemType::~PostMortemType() = default;

void PostMortemType::writeData(Poco::JSON::Object& data) const
{
    data.set("failure_reason", m_failureReason);
    problem_reports::setOptionalValue(data, "stack_trace", m_stackTrace);
    data.set("game_id", m_gameId);
}

} // namespace zel::crash_handling
