#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/problem_reports/ProblemReport.h"

#include <string>

namespace zel::crash_handling {

// The family of reports about a program that died or could not go on: the crash reports and the
// page that did not load.
class PostMortemType : public problem_reports::ProblemReport {
public:
    ~PostMortemType() override;

    [[nodiscard]] const std::string& failureReason() const noexcept { return m_failureReason; }
    [[nodiscard]] const fundamentals::Optional<std::string>& stackTrace() const noexcept { return m_stackTrace; }
    [[nodiscard]] const std::string& gameId() const noexcept { return m_gameId; }

protected:
    PostMortemType(std::string subtype, std::string failureReason, fundamentals::Optional<std::string> stackTrace,
        std::string gameId);

    // "failure_reason", "stack_trace" only when there is one, "game_id".
    void writeData(Poco::JSON::Object& data) const override;

private:
    std::string m_failureReason;
    fundamentals::Optional<std::string> m_stackTrace;
    std::string m_gameId;
};

} // namespace zel::crash_handling
