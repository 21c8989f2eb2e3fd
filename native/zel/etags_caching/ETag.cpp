/*
 * Keeps the response to a request, with its tag and time, as a row of the ETags table found by the
 * MD5 hash of the request's URL. Bodies are compressed on their way into the table and
 * decompressed on their way out. Storing looks for a row with the same hash first: it inserts when
 * there is none, leaves an equal row alone and updates a different one. The caller supplies the
 * session for every database operation.
 */
#include "zel/etags_caching/ETag.h"

#include "zel/compression/Compression.h"
#include "zel/sql_fundamentals/DatabaseSession.h"
#include "zel/sql_fundamentals/DatabaseStatement.h"
#include "zel/sql_fundamentals/DatabaseStream.h"

#include <Poco/Data/LOB.h>
#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Types.h>

#include <fmt/format.h>

#include <utility>

namespace zel::etags_caching {
namespace {

// Named, not brought in with a using-directive: the standard library's bind would win the
// overload resolution for a binding with a name.
namespace keywords = Poco::Data::Keywords;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::OperationOutcome;

// The time comes back as seconds since 1970, the same form in which the insert and the update take
// it through 'unixepoch'; the two sides must change together.
constexpr const char* selectStatement = "\nSELECT eTag, response, strftime('%s', requestedAt) as requestedAt\n\tFROM "
                                        "ETags WHERE requestUrlHash = ?;\n\t\t";
constexpr const char* insertStatement
    = "\nINSERT INTO ETags(requestUrlHash, eTag, response, requestedAt)\nVALUES(:url, "
      ":eTag, :response, DATETIME(:time, 'unixepoch'));\n\t\t";
constexpr const char* updateStatement
    = "\nUPDATE ETags\nSET\n\teTag = :eTag,\n\tresponse = :response,\n\trequestedAt = "
      "DATETIME(:time, 'unixepoch')\nWHERE\nrequestUrlHash = :url;\n\t\t\t";
constexpr const char* countStatement = "SELECT COUNT(id) FROM ETags WHERE requestUrlHash = ?;";

Poco::Data::BLOB toBlob(const QByteArray& bytes)
{
    return {reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

QByteArray fromBlob(const Poco::Data::BLOB& blob)
{
    // This constructor copies the bytes, so the result stays valid after the blob is gone.
    return {reinterpret_cast<const char*>(blob.rawContent()), static_cast<int>(blob.size())};
}

Poco::Int64 secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string hashUrl(const std::string& url)
{
    Poco::MD5Engine md5;
    md5.update(url);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

ETag::ETag(const std::string& url, std::string eTag, QByteArray response, RequestTime requestedAt)
    : ETag(fromHash, hashUrl(url), std::move(eTag), std::move(response), requestedAt)
{
}

// The tag argument sets this constructor apart from the one that takes a URL, as both start with a
// string; the hash given here is stored without being hashed again.
ETag::ETag(FromHash, std::string requestUrlHash, std::string eTag, QByteArray response, RequestTime requestedAt)
    : m_requestUrlHash(std::move(requestUrlHash))
    , m_eTag(std::move(eTag))
    , m_response(std::move(response))
    , m_requestedAt(requestedAt)
{
}

OperationOutcome ETag::retrieve(sql_fundamentals::DatabaseSession& session)
{
    std::string eTag;
    Poco::Data::BLOB response;
    Poco::UInt64 seconds = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement << selectStatement, keywords::bind(m_requestUrlHash), keywords::into(eTag), keywords::into(response),
        keywords::into(seconds);
    // The statement runs only here, and its row count tells whether the hash was found. Without a
    // row the members keep their values.
    if (statement.execute() == 0) {
        return {DatabaseOperationResult::MissingEntity,
            fmt::format("Could not find any ETag information for URL hash '{}'", m_requestUrlHash)};
    }
    // Decompressed into a local before any member is assigned, so that an exception here leaves
    // the object as it was.
    QByteArray body = compression::decompress(fromBlob(response));
    m_eTag = std::move(eTag);
    m_response = std::move(body);
    // The column holds whole seconds and the duration counts ten million ticks to the second: 3
    // seconds become 30,000,000 ticks.
    m_requestedAt = RequestTime(RequestTime::duration(static_cast<std::int64_t>(seconds) * 10'000'000));
    return {DatabaseOperationResult::Retrieved, ""};
}

OperationOutcome ETag::store(sql_fundamentals::DatabaseSession& session) const
{
    if (m_eTag.empty()) {
        return {DatabaseOperationResult::InvalidData, fmt::format("Cannot store an empty tag for {}.", description())};
    }
    const Poco::Data::BLOB compressed = toBlob(compression::compress(m_response));

    if (exists(session)) {
        // Starts with an empty tag, which cannot equal m_eTag after the check above. If the read
        // fills in nothing, the comparison fails and the row is updated.
        ETag stored(fromHash, m_requestUrlHash, "", {},
            std::chrono::time_point_cast<RequestTime::duration>(std::chrono::system_clock::now()));
        sql_fundamentals::DatabaseStream::retrieve(session, stored);
        // The time is left out: an unchanged row keeps the time of its last write.
        if (stored.m_requestUrlHash == m_requestUrlHash && stored.m_eTag == m_eTag && stored.m_response == m_response) {
            return {DatabaseOperationResult::AlreadyUpToDate, ""};
        }
        sql_fundamentals::WriteStatement statement(session);
        // The bindings follow the order of the placeholders in the update: eTag, response, time,
        // url. The time written is that of this write, not m_requestedAt.
        statement << updateStatement, keywords::bind(m_eTag, "eTag"), keywords::bind(compressed, "response"),
            keywords::bind(secondsNow(), "time"), keywords::bind(m_requestUrlHash, "url"), keywords::now;
        return {DatabaseOperationResult::Updated, ""};
    }
    sql_fundamentals::WriteStatement statement(session);
    // Here the url comes first, again matching the order of the placeholders in the statement.
    statement << insertStatement, keywords::bind(m_requestUrlHash, "url"), keywords::bind(m_eTag, "eTag"),
        keywords::bind(compressed, "response"), keywords::bind(secondsNow(), "time"), keywords::now;
    return {DatabaseOperationResult::Inserted, ""};
}

bool ETag::exists(sql_fundamentals::DatabaseSession& session) const
{
    Poco::UInt32 count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement << countStatement, keywords::bind(m_requestUrlHash), keywords::into(count), keywords::now;
    return count != 0;
}

std::string ETag::description() const
{
    // The size is that of the uncompressed body, and the body itself stays out of the text.
    return fmt::format("URL hash={hash}, ETag={eTag}, response size={size}", fmt::arg("hash", m_requestUrlHash),
        fmt::arg("eTag", m_eTag), fmt::arg("size", m_response.size()));
}

} // namespace zel::etags_caching
