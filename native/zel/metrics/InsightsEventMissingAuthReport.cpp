/*
 * Builds the problem report for an event that needed a signed-in user and found none, with the
 * event type as the report's context under a fixed report name.
 */
#include "zel/metrics/InsightsEventMissingAuthReport.h"

namespace zel::metrics::internals {

namespace {

problem_reports::ClientApplicationFailedData reportData(const fundamentals::Optional<std::string>& eventType)
{
    problem_reports::ClientApplicationFailedData data;
    data.context = eventType;
    return data;
}

} // namespace

InsightsEventMissingAuthReport::InsightsEventMissingAuthReport(const fundamentals::Optional<std::string>& eventType)
    : ClientApplicationFailedType("insights_event_missing_auth", reportData(eventType))
{
}

} // namespace zel::metrics::internals
