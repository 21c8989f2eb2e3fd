/*
 * Checks how ETag records are hashed, described, stored and read back. Database tests create the
 * table first, then open an ETagsDb and use its session in one of two ways: the record's own
 * store() and retrieve() answer with a result and a message, while DatabaseStream turns a failure
 * into an exception. For reading, a record is made from the hash alone and filled from the row. A
 * separate SqliteConnection to the same file changes or counts rows without going through the code
 * under test.
 */
#include "zel/etags_caching/ETag.h"

#include "zel/compression/Compression.h"
#include "zel/sql_fundamentals/DatabaseStream.h"
#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include "tests/etags_caching/ETagsFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace zel::etags_caching {
namespace {

using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseStream;
using sql_fundamentals::GeneralDatabaseError;
using test_support::ETagsTest;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using zel::test_support::SqliteConnection;

const std::string url = "https://status.example.test:443/desktop-vessa-client/config.json?os=linux";

// The clock's own resolution may differ from that of RequestTime, so the value is cast, which
// drops what does not fit.
RequestTime timeNow()
{
    return std::chrono::time_point_cast<RequestTime::duration>(std::chrono::system_clock::now());
}

// Drops the fraction of a second, so that a time just taken can be compared with a stored one,
// which has whole seconds.
std::int64_t secondsOf(RequestTime time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// A record to look up with: the hash is taken as it is, and tag and body start empty, so anything
// found in them after a retrieval came from the row.
ETag blankRecord(const std::string& hash)
{
    return {ETag::fromHash, hash, "", {}, timeNow()};
}

TEST(HashUrl, isTheLowerCaseHexMd5OfTheUrlBytes)
{
    EXPECT_EQ(hashUrl(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hashUrl("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // A copy of the string gives the same hash: the bytes count, not the object.
    EXPECT_EQ(hashUrl(url), hashUrl(std::string(url)));
    EXPECT_NE(hashUrl(url), hashUrl(url + "&v=2"));
    // An MD5 sum has 16 bytes, written as two hex digits each.
    EXPECT_EQ(hashUrl(url).size(), 32U);
    EXPECT_EQ(ETag(url, "\"v1\"", "body", timeNow()).requestUrlHash(), hashUrl(url));
    // The fromHash form does not hash again; even a text that is no hash is kept.
    EXPECT_EQ(ETag(ETag::fromHash, "kept as given", "\"v1\"", "body", timeNow()).requestUrlHash(), "kept as given");
}

TEST(ETagDescription, namesHashTagAndUncompressedSize)
{
    // 300 equal bytes compress to far fewer, so the 300 in the description must be the size before
    // compression.
    const ETag record(ETag::fromHash, "abc123", "\"v1\"", QByteArray(300, 'x'), timeNow());
    EXPECT_EQ(record.description(), "URL hash=abc123, ETag=\"v1\", response size=300");
}

TEST_F(ETagsTest, removeIsNotProvided)
{
    createTable();
    ETagsDb database("test", suffix);
    ETag record(url, "\"v1\"", "body", timeNow());
    try {
        static_cast<void>(record.remove(database.session()));
        FAIL() << "removed";
    } catch (const std::logic_error& error) {
        // The text names the entity with its full namespace, as the log lines and errors further
        // down do.
        EXPECT_STREQ(error.what(), "Entity 'zel::etags_caching::ETag' does not implement remove.");
    }
}

TEST_F(ETagsTest, storingInsertsThenFindsTheRowUpToDateThenUpdatesIt)
{
    createTable();
    ETagsDb database("test", suffix);
    auto& session = database.session();
    // Works on the same file beside the session, to age the row and to count rows.
    SqliteConnection other(path());

    EXPECT_EQ(ETag(url, "\"v1\"", "first body", timeNow()).store(session).result, DatabaseOperationResult::Inserted);

    // An unchanged tag and body write nothing, so the row keeps the time of its last write.
    other.execute("UPDATE ETags SET requestedAt = '2020-01-02 03:04:05';");
    // The new request time alone is no reason to write; tag and body decide.
    const auto unchanged = ETag(url, "\"v1\"", "first body", timeNow()).store(session);
    EXPECT_EQ(unchanged.result, DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(unchanged.message, "");
    ETag read = blankRecord(hashUrl(url));
    DatabaseStream::retrieve(session, read);
    // The time set by hand above, read as UTC: 1577836800 is the start of 2020, plus 86400 for one
    // day, plus 11045 for 03:04:05, gives 1577934245. A row written again would show the present
    // time.
    EXPECT_EQ(secondsOf(read.requestedAt()), 1577934245);

    // Taken in whole seconds like the stored time. With a fraction, this lower bound could lie
    // after a time stored within the same second.
    const std::int64_t before = secondsOf(timeNow());
    EXPECT_EQ(ETag(url, "\"v2\"", "first body", timeNow()).store(session).result, DatabaseOperationResult::Updated);
    DatabaseStream::retrieve(session, read);
    EXPECT_EQ(read.eTag(), "\"v2\"");
    EXPECT_GE(secondsOf(read.requestedAt()), before);
    EXPECT_LE(secondsOf(read.requestedAt()), secondsOf(timeNow()));

    // A changed body under the same tag is an update as well.
    EXPECT_EQ(ETag(url, "\"v2\"", "second body", timeNow()).store(session).result, DatabaseOperationResult::Updated);
    DatabaseStream::retrieve(session, read);
    EXPECT_EQ(read.response(), "second body");
    // All the stores above went to the one row of this URL hash.
    EXPECT_EQ(other.queryInteger("SELECT COUNT(*) FROM ETags;"), 1);
}

TEST_F(ETagsTest, aStoreThroughTheStreamHoldsTheStoreWriteLockOnlyWhileWriting)
{
    createTable();
    ETagsDb database("test", suffix);
    // The stream takes the write lock and gives it back within this call, so none is held on
    // return.
    DatabaseStream::store(database.session(), ETag(url, "\"v1\"", "body", timeNow()));
    EXPECT_FALSE(database.session().holdsStoreWriteLock());
    EXPECT_TRUE(DatabaseStream::exists(database.session(), blankRecord(hashUrl(url))));
    EXPECT_FALSE(DatabaseStream::exists(database.session(), blankRecord(hashUrl(url + "?other"))));
    // The first line names the lock by the "test" given to the constructor, the other two name the
    // session, "ETags" plus the suffix. The database is still open, so its own release is not
    // logged yet, and the two lookups add no line.
    EXPECT_THAT(databaseLines(),
        ElementsAre("Taking lock for session test.", "Taking store write lock for session 'ETagstest'.",
            "Released store write lock for session 'ETagstest'."));
}

TEST_F(ETagsTest, anEmptyTagStoresNothing)
{
    createTable();
    ETagsDb database("test", suffix);
    // The body has five bytes, which is the size the message must show.
    const ETag record(url, "", "hello", timeNow());
    const std::string expected = "Cannot store an empty tag for URL hash=" + hashUrl(url) + ", ETag=, response size=5.";

    // The direct call reports the refusal as a result; the stream below throws the same message.
    const auto outcome = record.store(database.session());
    EXPECT_EQ(outcome.result, DatabaseOperationResult::InvalidData);
    EXPECT_EQ(outcome.message, expected);
    try {
        DatabaseStream::store(database.session(), record);
        FAIL() << "stored";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), expected);
    }
    EXPECT_EQ(SqliteConnection(path()).queryInteger("SELECT COUNT(*) FROM ETags;"), 0);
}

TEST_F(ETagsTest, bodiesComeBackByteForByteAndAreKeptCompressed)
{
    createTable();
    ETagsDb database("test", suffix);

    // Holds every byte value, zero included: a body handled as text could be cut short or
    // converted.
    QByteArray everyByte;
    for (int value = 0; value < 256; ++value) {
        everyByte.append(static_cast<char>(value));
    }
    // 1 << 20 is one mebibyte. It may start uninitialised because the loop below writes each byte.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    // A fixed seed makes the same noise in every run. Noise hardly compresses, unlike the run of
    // one letter below.
    std::mt19937 generator(7);
    for (char& byte : noise) {
        byte = static_cast<char>(generator());
    }
    const std::vector<std::pair<std::string, QByteArray>> bodies = {
        {"https://a.test/empty", QByteArray()},
        {"https://a.test/bytes", everyByte},
        {"https://a.test/noise", noise},
        {"https://a.test/text", QByteArray(100000, 'z')},
    };
    for (const auto& [address, body] : bodies) {
        // The tag is the same for all, so the rows can be told apart by their URL hash alone.
        // Everything is stored before the first read.
        DatabaseStream::store(database.session(), ETag(address, "\"tag\"", body, timeNow()));
    }
    for (const auto& [address, body] : bodies) {
        ETag read = blankRecord(hashUrl(address));
        DatabaseStream::retrieve(database.session(), read);
        EXPECT_EQ(read.response(), body) << address;
        EXPECT_EQ(read.eTag(), "\"tag\"");
        // One second is 10,000,000 ticks of RequestTime, so a remainder of 0 means that no
        // fraction came back.
        EXPECT_EQ(read.requestedAt().time_since_epoch().count() % 10'000'000, 0) << "whole seconds";
    }
    SqliteConnection other(path());
    // length() of a blob counts the stored bytes. 100,000 equal letters stay below 1000 only if
    // the body was compressed.
    const auto storedSize = other.queryInteger(
        "SELECT length(response) FROM ETags WHERE requestUrlHash = '" + hashUrl("https://a.test/text") + "';");
    EXPECT_LT(storedSize, 1000);
}

TEST_F(ETagsTest, retrievingAUrlWithoutARowIsMissingAndLeavesTheRecordAlone)
{
    createTable();
    ETagsDb database("test", suffix);
    // 42 ticks are a tiny fraction of a second, a time that no stored row could have given.
    ETag record(url, "\"mine\"", "mine", RequestTime(RequestTime::duration(42)));

    // A missing row is an answer here, not an exception, and the fields checked below must keep
    // their values.
    const auto outcome = record.retrieve(database.session());

    EXPECT_EQ(outcome.result, DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(outcome.message, "Could not find any ETag information for URL hash '" + hashUrl(url) + "'");
    EXPECT_EQ(record.eTag(), "\"mine\"");
    EXPECT_EQ(record.response(), "mine");
    EXPECT_EQ(record.requestedAt().time_since_epoch().count(), 42);
}

TEST_F(ETagsTest, withoutTheTableLookupsFindNothingAndStoresFail)
{
    // The table is deliberately not created. The existence check then answers false and logs the
    // error, while storing and retrieving throw.
    ETagsDb database("test", suffix);
    const ETag record(url, "\"v1\"", "body", timeNow());

    EXPECT_FALSE(DatabaseStream::exists(database.session(), record));
    EXPECT_THAT(applicationLines(),
        ElementsAre(StartsWith("Unexpected DB error while testing for existence of 'zel::etags_caching::ETag'.")));
    try {
        DatabaseStream::store(database.session(), record);
        FAIL() << "stored";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Unexpected DB error while storing zel::etags_caching::ETag.");
    }
    ETag read = blankRecord(hashUrl(url));
    EXPECT_THROW(DatabaseStream::retrieve(database.session(), read), GeneralDatabaseError);
    // The failed store must have given the write lock back too, or later writers would wait for
    // it.
    EXPECT_FALSE(database.session().holdsStoreWriteLock());
}

TEST_F(ETagsTest, aStoredBodyThatDoesNotDecompressFailsTheRetrieval)
{
    createTable();
    // Written past the record class, since storing would compress the body. The row meets the
    // table's constraints, but its four bytes are no compressed body.
    SqliteConnection(path()).execute("INSERT INTO ETags(requestUrlHash, eTag, response, requestedAt) VALUES('"
        + hashUrl(url) + "', 'tag', x'00112233', DATETIME(1700000000, 'unixepoch'));");
    ETagsDb database("test", suffix);
    ETag read = blankRecord(hashUrl(url));
    try {
        DatabaseStream::retrieve(database.session(), read);
        FAIL() << "retrieved";
    } catch (const compression::FailedCompressionError& error) {
        // Just the start is compared; the code that follows is left to the library.
        EXPECT_THAT(error.message(), StartsWith("QByteArray decompression failed. ZLib error code "));
    }
    // The row's tag is valid, yet it must not be taken over: a failed retrieval leaves no
    // half-filled record.
    EXPECT_EQ(read.eTag(), "");
}

TEST(ETagValue, copiesKeepEveryField)
{
    // 17 ticks are less than a second, so a copy that rounded the time would be noticed.
    const ETag original(url, "\"v1\"", "body", RequestTime(RequestTime::duration(17)));
    ETag copy = original;
    EXPECT_EQ(copy.requestUrlHash(), original.requestUrlHash());
    EXPECT_EQ(copy.eTag(), "\"v1\"");
    EXPECT_EQ(copy.response(), "body");
    EXPECT_EQ(copy.requestedAt(), original.requestedAt());
    // From here on copy has been moved from and is not looked at again.
    const ETag moved = std::move(copy);
    EXPECT_EQ(moved.eTag(), "\"v1\"");
}

} // namespace
} // namespace zel::etags_caching
