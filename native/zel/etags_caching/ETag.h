#pragma once

#include "zel/sql_fundamentals/Entity.h"

#include <QtCore/QByteArray>

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

namespace zel::etags_caching {

// A system-clock time in 100-nanosecond ticks since the Unix epoch.
using RequestTime = std::chrono::time_point<std::chrono::system_clock,
    std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>;

// The lower-case hexadecimal MD5 of the URL text's bytes: the key of the URL's row.
[[nodiscard]] std::string hashUrl(const std::string& url);

// One row of the table ETags: the last entity tag and response body of a URL, the body kept
// compressed in the file. Run its operations through sql_fundamentals::DatabaseStream.
class ETag : public sql_fundamentals::Entity {
public:
    // Picks the constructor that takes the hash itself, for rows read back.
    struct FromHash { };
    static constexpr FromHash fromHash{};

    ETag(const std::string& url, std::string eTag, QByteArray response, RequestTime requestedAt);
    ETag(FromHash, std::string requestUrlHash, std::string eTag, QByteArray response, RequestTime requestedAt);

    // Reads the row of the hash: MissingEntity, the entity unchanged, when there is none.
    // Throws FailedCompressionError for a stored body that does not decompress.
    sql_fundamentals::OperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Inserts or updates the row with the time of the write; AlreadyUpToDate, writing nothing,
    // when the row has this tag and body; InvalidData, writing nothing, for an empty tag. Throws
    // FailedCompressionError when the body cannot be compressed.
    sql_fundamentals::OperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    [[nodiscard]] bool exists(sql_fundamentals::DatabaseSession& session) const override;

    [[nodiscard]] const std::string& requestUrlHash() const noexcept { return m_requestUrlHash; }
    [[nodiscard]] const std::string& eTag() const noexcept { return m_eTag; }
    [[nodiscard]] const QByteArray& response() const noexcept { return m_response; }
    // Read back from the file with whole-second precision.
    [[nodiscard]] RequestTime requestedAt() const noexcept { return m_requestedAt; }

    // "URL hash=..., ETag=..., response size=..." for messages.
    [[nodiscard]] std::string description() const;

private:
    std::string m_requestUrlHash;
    std::string m_eTag;
    QByteArray m_response;
    RequestTime m_requestedAt;
};

} // namespace zel::etags_caching
