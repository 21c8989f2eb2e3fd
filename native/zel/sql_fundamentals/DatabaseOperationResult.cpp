/*
 * Splits database operation results into success and failure and turns them into text. Neither
 * switch has a default, so a value that leaves one without returning ends in throwUnrecognised,
 * which reports the type name and the underlying number.
 */
#include "zel/sql_fundamentals/DatabaseOperationResult.h"

namespace zel::sql_fundamentals {
namespace {

constexpr const char* typeName = "DatabaseOperationResult";

// Being noreturn, it can stand as the last statement of functions that must return a value.
[[noreturn]] void throwUnrecognised(DatabaseOperationResult result)
{
    fundamentals::throwUnrecognisedConversion(typeName, fundamentals::toUnderlying(result));
}

} // namespace

// True does not mean that a row was written: None and AlreadyUpToDate count as success, while
// NoRecordsModified counts as failure.
bool isSuccessful(DatabaseOperationResult result)
{
    switch (result) {
    case DatabaseOperationResult::None:
    case DatabaseOperationResult::AlreadyUpToDate:
    case DatabaseOperationResult::Inserted:
    case DatabaseOperationResult::Updated:
    case DatabaseOperationResult::Removed:
    case DatabaseOperationResult::Retrieved:
        return true;
    case DatabaseOperationResult::MissingEntity:
    case DatabaseOperationResult::NoRecordsModified:
    case DatabaseOperationResult::InvalidData:
        return false;
    }
    throwUnrecognised(result);
}

} // namespace zel::sql_fundamentals

// The specialisation stands outside the namespace block above because it must be declared in a
// namespace that encloses the primary template.
template <>
std::string zel::fundamentals::toValueName<zel::sql_fundamentals::DatabaseOperationResult>(
    zel::sql_fundamentals::DatabaseOperationResult result)
{
    using zel::sql_fundamentals::DatabaseOperationResult;
    switch (result) {
    case DatabaseOperationResult::None:
        return "None";
    case DatabaseOperationResult::AlreadyUpToDate:
        return "AlreadyUpToDate";
    case DatabaseOperationResult::Inserted:
        return "Inserted";
    case DatabaseOperationResult::Updated:
        return "Updated";
    case DatabaseOperationResult::Removed:
        return "Removed";
    case DatabaseOperationResult::MissingEntity:
        return "MissingEntity";
    case DatabaseOperationResult::NoRecordsModified:
        return "NoRecordsModified";
    case DatabaseOperationResult::InvalidData:
        return "InvalidData";
    case DatabaseOperationResult::Retrieved:
        break;
    }
    zel::sql_fundamentals::throwUnrecognised(result);
}
