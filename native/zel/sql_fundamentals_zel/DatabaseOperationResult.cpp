/*
 * Sorts the outcomes of entity operations into success and failure and gives them their text
 * names. Both switches list every enumerator, and a value that gets past them ends in an
 * exception. The value name and the description come from the same lookup, so they read alike.
 */
#include "zel/sql_fundamentals_zel/DatabaseOperationResult.h"

namespace zel::sql_fundamentals_zel {
namespace {

// The error carries the number because the values that land here have no name to give.
[[noreturn]] void throwUnrecognised(DatabaseOperationResult result)
{
    fundamentals::throwUnrecognisedConversion("DatabaseOperationResult", fundamentals::toUnderlying(result));
}

std::string nameOf(DatabaseOperationResult result)
{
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
    // Listed to keep the switch complete, but it leaves for the throw below: asking for the name
    // of 5 fails just as asking for 9 does.
    case DatabaseOperationResult::Retrieved:
        break;
    }
    throwUnrecognised(result);
}

} // namespace

bool isSuccessful(DatabaseOperationResult result)
{
    // Without a default label, a compiler that warns about unhandled enumerators will point here
    // when one is added.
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

} // namespace zel::sql_fundamentals_zel

template <>
std::string zel::fundamentals::toValueName<zel::sql_fundamentals_zel::DatabaseOperationResult>(
    zel::sql_fundamentals_zel::DatabaseOperationResult result)
{
    return zel::sql_fundamentals_zel::nameOf(result);
}

template <>
std::string zel::fundamentals::toDescription<zel::sql_fundamentals_zel::DatabaseOperationResult>(
    zel::sql_fundamentals_zel::DatabaseOperationResult result)
{
    return zel::sql_fundamentals_zel::nameOf(result);
}
