#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include <Poco/Exception.h>

#include <sqlite3.h>

#include <string_view>

namespace zel::sql_fundamentals {
namespace {

constexpr std::string_view malformedImageText = "The database disk image is malformed";

bool contains(std::string_view text, std::string_view fragment)
{
    return text.find(fragment) != std::string_view::npos;
}

} // namespace

bool isMalformedImage(const Poco::Exception& exception)
{
    if (contains(exception.message(), malformedImageText) || contains(exception.what(), malformedImageText)) {
        return true;
    }
    // The connector here passes on SQLite's own wording, which starts in lower case.
    return contains(exception.message(), sqlite3_errstr(SQLITE_CORRUPT));
}

} // namespace zel::sql_fundamentals
