#pragma once

#include <fmt/format.h>

#include <QtCore/QMetaType>

#include <compare>
#include <string>

namespace zel::problem_reports {

// A report's type and subtype: the key of the sender's resend window and of its pending replies.
struct ReportId {
    std::string type;
    std::string subtype;

    [[nodiscard]] friend bool operator==(const ReportId&, const ReportId&) = default;
    [[nodiscard]] friend std::strong_ordering operator<=>(const ReportId&, const ReportId&) = default;
};

// Registers ReportId under both of its spellings, for the sender's queued signal. Call on the
// main thread at start-up; repeating it is harmless.
void registerReportIdMetaType();

} // namespace zel::problem_reports

Q_DECLARE_METATYPE(zel::problem_reports::ReportId)

// "exception (type post_mortem)": the subtype first.
template <>
struct fmt::formatter<zel::problem_reports::ReportId> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const zel::problem_reports::ReportId& id, FormatContext& context) const
    {
        return fmt::format_to(context.out(), "{} (type {})", id.subtype, id.type);
    }
};
