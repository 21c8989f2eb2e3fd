// Cache operations per second as the HTTP client runs them (each opens the database under the
// cache's lock, as one lookup or one store does), alone and while another program writes to the
// same file every few milliseconds, as the group store client may. The ratios with and without
// that writer are printed; the goal is the one the store is built for: an unchanged response
// writes nothing, so storing it again costs at most half of storing a changed one.

#include "bench/BenchmarkRatio.h"

#include "zel/etags_caching/ETag.h"
#include "zel/etags_caching/ETagsDb.h"
#include "zel/sql_fundamentals/DatabaseStream.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {

using zel::etags_caching::ETag;
using zel::etags_caching::ETagsDb;
using zel::etags_caching::RequestTime;
using zel::sql_fundamentals::DatabaseStream;

const std::string suffix = "bench";
const std::string url = "https://status.example.test/desktop-vessa-client/config.json";

RequestTime timeNow()
{
    return std::chrono::time_point_cast<RequestTime::duration>(std::chrono::system_clock::now());
}

void execute(sqlite3* database, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(database, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::cerr << "SQLite: " << (error == nullptr ? "unknown error" : error) << '\n';
        sqlite3_free(error);
    }
}

// Another program writing its own rows to the file in short transactions, for as long as it lives.
class ConcurrentWriter {
public:
    ConcurrentWriter()
        : m_thread([this] { run(); })
    {
    }
    ~ConcurrentWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    ConcurrentWriter(const ConcurrentWriter&) = delete;
    ConcurrentWriter& operator=(const ConcurrentWriter&) = delete;

private:
    void run()
    {
        sqlite3* database = nullptr;
        sqlite3_open(ETagsDb::databasePath(suffix).c_str(), &database);
        sqlite3_busy_timeout(database, 1000);
        while (!m_stop) {
            execute(database,
                "BEGIN IMMEDIATE;"
                "INSERT OR REPLACE INTO ETags(requestUrlHash, eTag, response, requestedAt) "
                "VALUES(hex(randomblob(16)), 'other', randomblob(2000), DATETIME('now'));"
                "DELETE FROM ETags WHERE eTag = 'other' AND id NOT IN (SELECT id FROM ETags ORDER BY id DESC LIMIT 50);"
                "COMMIT;");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_close(database);
    }

    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// A lookup as the request execution makes it: is there a row, then read it.
void lookUp()
{
    ETagsDb database("Benchmark retrieve", suffix);
    ETag record(ETag::fromHash, zel::etags_caching::hashUrl(url), "", {}, timeNow());
    if (DatabaseStream::exists(database.session(), record)) {
        DatabaseStream::retrieve(database.session(), record);
    }
    benchmark::DoNotOptimize(record.response().size());
}

// A store of a changed body, so that every store writes.
void storeChanged(std::int64_t iteration)
{
    const QByteArray body = QByteArray(20000, 'b') + QByteArray::number(static_cast<qlonglong>(iteration));
    ETagsDb database("Benchmark store", suffix);
    DatabaseStream::store(database.session(), ETag(url, "\"tag\"", body, timeNow()));
}

void retrieveAlone(benchmark::State& state)
{
    storeChanged(0);
    for (auto _ : state) {
        lookUp();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(retrieveAlone)->UseRealTime();

void retrieveWithConcurrentWriter(benchmark::State& state)
{
    storeChanged(0);
    const ConcurrentWriter writer;
    for (auto _ : state) {
        lookUp();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(retrieveWithConcurrentWriter)->UseRealTime();

void storeUnchangedAlone(benchmark::State& state)
{
    storeChanged(0);
    for (auto _ : state) {
        storeChanged(0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(storeUnchangedAlone)->UseRealTime();

void storeAlone(benchmark::State& state)
{
    std::int64_t iteration = 0;
    for (auto _ : state) {
        storeChanged(++iteration);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(storeAlone)->UseRealTime();

void storeWithConcurrentWriter(benchmark::State& state)
{
    const ConcurrentWriter writer;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        storeChanged(++iteration);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(storeWithConcurrentWriter)->UseRealTime();

// The shared storage folder in a fresh temporary folder, with the table the group store client
// would have made.
std::filesystem::path prepareStorage()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-bench-XXXXXX").string();
    const std::filesystem::path root = mkdtemp(pattern.data());
    setenv("ALLUSERSPROFILE", root.c_str(), 1);
    std::filesystem::create_directories(std::filesystem::path(ETagsDb::databasePath(suffix)).parent_path());
    sqlite3* database = nullptr;
    sqlite3_open(ETagsDb::databasePath(suffix).c_str(), &database);
    execute(database,
        "CREATE TABLE ETags(id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, requestUrlHash TEXT NOT NULL UNIQUE, "
        "eTag TEXT NOT NULL, response BLOB NOT NULL, requestedAt TEXT NOT NULL);");
    sqlite3_close(database);
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path root = prepareStorage();
    const int result = zel::bench::runAndCompare(argc, argv, "storeUnchangedAlone/real_time", "storeAlone/real_time",
        2.0, zel::bench::MeasuredTime::Real,
        {{"retrieveAlone/real_time", "retrieveWithConcurrentWriter/real_time"},
            {"storeAlone/real_time", "storeWithConcurrentWriter/real_time"}});
    std::filesystem::remove_all(root);
    return result;
}
