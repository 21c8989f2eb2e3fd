#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace zel::fundamentals {

namespace platforms::internals {
// The identifier of a platform nobody named; also what Qt's meta-type system gets when it
// default-constructs a value.
inline constexpr std::string_view unknownIdentifier = "unknown";
} // namespace platforms::internals

// The text identifier of a store platform, never empty. Ordered by its text, for map keys.
class SupportedPlatform {
public:
    SupportedPlatform();
    // Both throw TracedError for an empty text.
    explicit SupportedPlatform(const std::string& value);
    explicit SupportedPlatform(std::string&& value);

    [[nodiscard]] const std::string& value() const noexcept { return m_value; }

    [[nodiscard]] friend bool operator==(const SupportedPlatform&, const SupportedPlatform&) = default;
    [[nodiscard]] friend std::strong_ordering operator<=>(const SupportedPlatform&, const SupportedPlatform&) = default;

private:
    std::string m_value;
};

} // namespace zel::fundamentals
