#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <string>

namespace zel::sql_fundamentals_zel {

// The outcome of one entity operation. Retrieved has no text form of its own.
enum class [[nodiscard]] DatabaseOperationResult : std::uint8_t{
    None = 0,
    AlreadyUpToDate = 1,
    Inserted = 2,
    Updated = 3,
    Removed = 4,
    Retrieved = 5,
    MissingEntity = 6,
    NoRecordsModified = 7,
    InvalidData = 8,
};

// True from None to Retrieved, false from MissingEntity to InvalidData. Throws std::logic_error
// for a number outside the enumeration.
[[nodiscard]] bool isSuccessful(DatabaseOperationResult result);

// What an entity operation answers: the result and, on failure, the reason.
struct OperationOutcome {
    DatabaseOperationResult result = DatabaseOperationResult::None;
    std::string message;
};

} // namespace zel::sql_fundamentals_zel

// The name is the text form for every letter that asks for a text ("n", "d" and within "f").
template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::sql_fundamentals_zel::DatabaseOperationResult> = true;
template <>
inline constexpr bool zel::fundamentals::hasDescriptions<zel::sql_fundamentals_zel::DatabaseOperationResult> = true;

// Both throw std::logic_error for Retrieved and for a number outside the enumeration.
template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::sql_fundamentals_zel::DatabaseOperationResult>(
    zel::sql_fundamentals_zel::DatabaseOperationResult result);
template <>
[[nodiscard]] std::string zel::fundamentals::toDescription<zel::sql_fundamentals_zel::DatabaseOperationResult>(
    zel::sql_fundamentals_zel::DatabaseOperationResult result);
