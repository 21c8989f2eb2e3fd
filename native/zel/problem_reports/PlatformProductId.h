#pragma once

#include "zel/fundamentals/SupportedPlatform.h"

#include <fmt/format.h>

#include <string>

namespace zel::problem_reports {

// A product on a store platform, as failure reports name the release they concern.
struct PlatformProductId {
    fundamentals::SupportedPlatform platform;
    std::string productId;
};

} // namespace zel::problem_reports

// "steam_1234": the platform's text, "_" and the product id.
template <>
struct fmt::formatter<zel::problem_reports::PlatformProductId> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const zel::problem_reports::PlatformProductId& id, FormatContext& context) const
    {
        return fmt::format_to(context.out(), "{}_{}", id.platform.value(), id.productId);
    }
};
