/*
 * Downloads zipped files from a local HTTP server and checks what ends up on disk, which callback
 * is called and how much progress is reported. A test scripts the server's replies, starts a
 * download and waits on an Outcomes object, since the callbacks arrive on other threads. After
 * that it looks at the unpacked file, the log or the progress sum. Successful, refused, failed and
 * aborted downloads are covered, as well as a call that throws before anything starts.
 */
#include "zel/updater_components/UpdateFileDownloader.h"

#include "zel/fundamentals/FileDigests.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpClientManager.h"
#include "zel/scheduling/SleepController.h"
#include "zel/updater_shared/UpdatableFile.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/ProcessUmask.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/common/ZipArchive.h"
#include "tests/support/http/SignedOutClient.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <Poco/Checksum.h>
#include <Poco/DeflatingStream.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

namespace fs = std::filesystem;
using test_support::ScriptedReply;
using test_support::ZipEntry;
using test_support::zipOf;
using updater_shared::UpdatableFile;

// The signal is a static local, so the returned reference stays valid until the program ends,
// however long a client manager uses it.
const fundamentals::PauseSignal& notPaused()
{
    static const fundamentals::PauseSignal signal;
    return signal;
}

// How each download ended, counted from the listener threads.
class Outcomes {
public:
    // The returned callback keeps a pointer to this object, which therefore has to outlive the
    // download; tests with a local Outcomes wait on it before it goes out of scope. The kind
    // becomes the prefix of the event, as in "success:readme".
    updater_shared::IFileDownloadClient::FileCallback record(std::string kind)
    {
        return [this, kind](const std::shared_ptr<UpdatableFile>& file) {
            const std::lock_guard lock(m_mutex);
            m_events.push_back(kind + ":" + file->path);
            // Notified while the lock is held, so a waiting test cannot return and destroy the
            // condition variable before this call is through.
            m_changed.notify_all();
        };
    }

    // Waits for the count of outcomes; the bound only ends a test that went wrong.
    std::vector<std::string> waitFor(std::size_t count)
    {
        // Returns a copy of the events taken under the lock. It may hold more than count events,
        // or fewer if the time limit ran out, so callers compare the whole list and a missing
        // event fails there. A count of 0 returns at once.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, test_support::waitLimit, [&] { return m_events.size() >= count; });
        return m_events;
    }

private:
    std::mutex m_mutex; // guards m_events
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// The manager is built from the sleep controller and the downloader from the manager, so these
// three members must stay declared in that order.
class UpdateFileDownloaderTest : public ::testing::Test {
protected:
    UpdateFileDownloaderTest()
        : manager(test_support::signedOutClientSettings(sleepController, notPaused(), 2))
        , downloader(manager)
    {
        // Connected without a receiver object, so the lambda runs directly on the thread that
        // emits the signal. That is why progress is atomic.
        QObject::connect(
            &downloader, &UpdateFileDownloader::downloadedBytes, [this](std::uint64_t bytes) { progress += bytes; });
    }

    void download(const std::shared_ptr<UpdatableFile>& file, bool withAbortedCallback = true)
    {
        // The base address has no trailing slash here, while other tests pass one; both forms must
        // lead to the same request path.
        downloader.download(server.httpUrl("/files/7"), folder.path(), file, UpdateFileDownloader::countProgressMode,
            outcomes.record("success"), outcomes.record("failure"),
            withAbortedCallback ? outcomes.record("aborted") : nullptr);
    }

    test_support::TestHttpServer server;
    test_support::TemporaryFolder folder;
    scheduling::SleepController sleepController;
    http::HttpClientManager manager;
    UpdateFileDownloader downloader;
    Outcomes outcomes;
    std::atomic<std::uint64_t> progress{0};
};

// Runs three downloads at once, with files in different folders and with different modes.
TEST_F(UpdateFileDownloaderTest, unpacksTheOneEntryToTheFilesPathAndCountsTheManifestSize)
{
    server.script("GET", "/files/7/bin/ZELlauncher.zip", {ScriptedReply::ok(zipOf({{"ZELlauncher", "program"}}))});
    server.script("GET", "/files/7/data/info.txt.zip", {ScriptedReply::ok(zipOf({{"info.txt", "text", 0750}}))});
    server.script("GET", "/files/7/readme.zip", {ScriptedReply::ok(zipOf({{"readme", "hello"}}))});
    // The manifest size of 100 is deliberately not the 7 bytes of the content, so that the
    // progress sum shows which of the two is counted: 100 + 4 + 5 = 109.
    const auto program = std::make_shared<UpdatableFile>("bin/ZELlauncher", "bin/ZELlauncher.zip", 100, "", "");
    // The resource starts with a slash, unlike the other two, and must still be requested as
    // /files/7/data/info.txt.zip without a doubled slash.
    const auto info = std::make_shared<UpdatableFile>("data/info.txt", "/data/info.txt.zip", 4, "", "");
    const auto readme = std::make_shared<UpdatableFile>("readme", "readme.zip", 5, "", "");

    download(program);
    download(info);
    download(readme);
    auto events = outcomes.waitFor(3);
    // The downloads may finish in any order, so the events are sorted before they are compared.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"success:bin/ZELlauncher", "success:data/info.txt", "success:readme"}));

    const fs::path root = folder.path();
    EXPECT_EQ(test_support::fileContent(root / "bin/ZELlauncher"), "program");
    EXPECT_EQ(test_support::fileContent(root / "data/info.txt"), "text");
    EXPECT_EQ(test_support::fileContent(root / "readme"), "hello");
    EXPECT_EQ(fs::status(root / "bin/ZELlauncher").permissions(), fs::perms(0755)) << "the launcher is a program";
    EXPECT_EQ(fs::status(root / "data/info.txt").permissions(), fs::perms(0755)) << "the entry records an executable";
    EXPECT_EQ(fs::status(root / "readme").permissions(), fs::perms(0644));
    EXPECT_EQ(progress.load(), 109U) << "the manifest sizes, not the bytes received";

    // The server's record of the request shows that it was sent once and with headers that ask for
    // a fresh copy instead of a cached one.
    const auto requests = server.requestsTo("/files/7/readme.zip");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].header("If-Modified-Since"), "Sat, 01 Jan 2000 00:00:01 GMT");
}

// The checks after the download take these digests for the file's own, so they must be those of
// what lies at the path: an entry of several write buffers, and a second download that replaces it.
TEST_F(UpdateFileDownloaderTest, theWrittenCopyKeepsTheDigestsOfWhatLiesAtItsPath)
{
    // The length is 204803 bytes, an odd number, so the last piece written cannot fill a buffer of
    // even size.
    std::string large(200 * 1024 + 3, '\0');
    for (std::size_t index = 0; index < large.size(); ++index) {
        // The second term shifts the pattern as the index grows. Bytes 4096 apart differ by 16 or
        // 17 modulo 256, so a block of that size that was repeated or swapped would change the
        // content and its digests.
        large[index] = static_cast<char>((index * 7 + index / 251) & 0xff);
    }
    // Two replies for one address, used in turn: the first attempt gets the large entry and the
    // second the short one.
    server.script("GET", "/files/7/data/large.bin.zip",
        {ScriptedReply::ok(zipOf({{"large.bin", large}})), ScriptedReply::ok(zipOf({{"large.bin", "other"}}))});
    // The same object serves both attempts, so digests left over from the first would show up in
    // the second. The size fits the large entry and is an upper limit for "other".
    const auto file = std::make_shared<UpdatableFile>("data/large.bin", "data/large.bin.zip", large.size(), "", "");
    const std::string path = (fs::path(folder.path()) / "data/large.bin").string();
    const fundamentals::AbortSignal notAborted;

    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        download(file);
        // The events of both attempts collect in one list, so attempt 2 waits for two events and
        // looks at the last.
        ASSERT_EQ(outcomes.waitFor(attempt).back(), "success:data/large.bin");
        EXPECT_EQ(test_support::fileContent(path), attempt == 1 ? large : "other");
        ASSERT_TRUE(file->writtenCopy().has_value());
        EXPECT_EQ(file->writtenCopy()->path, path);
        // The expected digests are computed afresh from the file on disk, not from the bytes that
        // were sent.
        EXPECT_EQ(file->writtenCopy()->md5, fundamentals::md5OfWholeFile(path, notAborted));
        EXPECT_EQ(file->writtenCopy()->sha256, fundamentals::sha256OfFile(path, notAborted));
    }
}

// The recorded mode decides between two results, 0755 and 0644. Write permission for others is not
// taken over, and 0700 widens to 0755.
TEST_F(UpdateFileDownloaderTest, takesNoMoreThanWhetherItIsExecutableFromTheModeTheArchiveRecords)
{
    // The process's umask still applies to the written file, so it is taken off the expected mode.
    // With a umask of 077, an expected 0755 would become 0700.
    const unsigned umask = test_support::processUmask();
    struct Case {
        const char* name;
        unsigned recorded;
        // The mode before the umask is taken off.
        unsigned expected;
    };
    const std::vector<Case> cases{
        {"writable by all", 0666, 0644},
        {"executable and writable by all", 0777, 0755},
        {"executable", 0755, 0755},
        {"executable by the owner only", 0700, 0755},
        {"readable", 0644, 0644},
        {"readable by the owner only", 0600, 0644},
        {"no mode recorded", 0, 0644},
        {"ZELupdater", 0666, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file named ZELupdater must be executable even though its entry records 0666; the
        // other rows share a neutral name, so that the recorded mode alone decides.
        const std::string name = c.name == std::string("ZELupdater") ? "ZELupdater" : "f.bin";
        // Mode and name together make the address unique: two rows record 0666 and differ in the
        // name only.
        const std::string resource = fmt::format("mode{:o}-{}", c.recorded, name);
        server.script("GET", "/files/7/" + resource, {ScriptedReply::ok(zipOf({{name, "data", c.recorded}}))});
        Outcomes single;
        const auto file = std::make_shared<UpdatableFile>(name, resource, 4, "", "");
        // A staging folder for each row, so that no file from an earlier row lends its permissions
        // to the next.
        const std::string staging = folder.filePath(resource);
        downloader.download(server.httpUrl("/files/7/"), staging, file, UpdateFileDownloader::countProgressMode,
            single.record("success"), single.record("failure"), single.record("aborted"));
        ASSERT_EQ(single.waitFor(1), std::vector<std::string>{"success:" + name});
        EXPECT_EQ(fs::status(fs::path(staging) / name).permissions(), fs::perms(c.expected & ~umask));
    }
}

// Each row is a reply that must end in the failure callback, with a fitting warning and no file
// left behind.
TEST_F(UpdateFileDownloaderTest, refusesAnArchiveThatIsNotExactlyTheOneFileOfAtMostItsSize)
{
    struct Case {
        const char* name;
        std::string body;
        // Text expected in the log; where "|" separates several texts, one of them is enough.
        const char* warning;
    };
    // The manifest size is 8 bytes for each row. "more than eight" has 15 and declares so, which
    // can be refused up front. The entry of 4096 bytes declares 8, so its excess shows only while
    // it is being unpacked. In the broken entry the name is changed at offset 30, because a zip
    // local header has 30 fixed bytes before the name; the central directory at the end still says
    // "f.bin".
    const std::vector<Case> cases{
        {"no entry", zipOf({}), "Unexpected number of files (0)"},
        {"two entries", zipOf({{"f.bin", "one"}, {"f.bin", "two"}}), "Unexpected number of files (2)"},
        {"a traversing entry", zipOf({{"../f.bin", "evil"}}), "Unexpected entry '../f.bin'"},
        {"an absolute entry", zipOf({{"/tmp/f.bin", "evil"}}), "Unexpected entry '/tmp/f.bin'"},
        {"an entry in a folder", zipOf({{"sub/f.bin", "evil"}}), "Unexpected entry 'sub/f.bin'"},
        {"another name", zipOf({{"g.bin", "data"}}), "Unexpected entry 'g.bin'"},
        {"an entry without a name", zipOf({{"", "data"}}), "Unexpected entry ''"},
        {"an entry larger than the size", zipOf({{"f.bin", "more than eight"}}), "is larger than"},
        {"an entry that holds more than it declares", zipOf({{"f.bin", std::string(4096, 'x'), 0, std::uint32_t{8}}}),
            "holds more than its 8 bytes"},
        {"no archive", "plain text", "Unexpected number of files (0)"},
        // A local header that names another file than the central directory: the archive reader
        // either throws or yields the local name, which is refused like any other name.
        {"a broken entry", zipOf({{"f.bin", "data"}}).replace(30, 5, "f.bix"),
            "Exception while extracting 'dir/f.bin'|Unexpected entry 'f.bix'"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& row = cases[index];
        SCOPED_TRACE(row.name);
        const std::string resource = "case" + std::to_string(index);
        server.script("GET", "/files/7/" + resource, {ScriptedReply::ok(row.body)});
        // Created anew for each row, so that a warning from an earlier row cannot satisfy this
        // one.
        test_support::DefaultLoggerCapture log;
        Outcomes single;
        const auto file = std::make_shared<UpdatableFile>("dir/f.bin", resource, 8, "", "");
        downloader.download(server.httpUrl("/files/7/"), folder.filePath("staging"), file,
            UpdateFileDownloader::countProgressMode, single.record("success"), single.record("failure"),
            single.record("aborted"));
        EXPECT_EQ(single.waitFor(1), std::vector<std::string>{"failure:dir/f.bin"});
        const std::string warnings = row.warning;
        bool warned = false;
        // Goes through the texts between the bars. When no bar is left, find() returns npos and
        // min() turns it into the length, so the last text runs to the end and the next start lies
        // past it, which ends the loop.
        for (std::size_t start = 0; start <= warnings.size();) {
            const std::size_t end = std::min(warnings.find('|', start), warnings.size());
            warned = warned || log.contains(warnings.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_TRUE(warned) << row.warning << "\n" << fmt::format("{}", fmt::join(log.lines(), "\n"));
        // Looks at the intended place and at those where a stray entry could land: the staging
        // folder itself, the folder above it, which "../f.bin" would reach from there, and the
        // absolute path.
        EXPECT_FALSE(fs::exists(folder.filePath("staging/dir/f.bin")));
        EXPECT_FALSE(fs::exists(folder.filePath("staging/f.bin")));
        EXPECT_FALSE(fs::exists(folder.filePath("f.bin")));
        EXPECT_FALSE(fs::exists("/tmp/f.bin"));
    }
    // A refused archive adds nothing to the progress, not even the bytes that were received.
    EXPECT_EQ(progress.load(), 0U);
}

TEST_F(UpdateFileDownloaderTest, anyStatusOutsideTwoHundredsIsAFailure)
{
    for (const int status : {304, 404, 500}) {
        SCOPED_TRACE(status);
        const std::string resource = "/files/7/status" + std::to_string(status);
        // The scripted body is a well-formed archive with the right entry, so the status is what
        // makes the download fail.
        server.script("GET", resource, {ScriptedReply::ofStatus(status, zipOf({{"f", "x"}}))});
        test_support::DefaultLoggerCapture log;
        Outcomes single;
        // Cuts off the 9 characters of "/files/7/", leaving for example "status404", because the
        // resource is relative to the base address.
        const auto file = std::make_shared<UpdatableFile>("f", resource.substr(9), 1, "", "");
        downloader.download(server.httpUrl("/files/7"), folder.path(), file, UpdateFileDownloader::countProgressMode,
            single.record("success"), single.record("failure"), single.record("aborted"));
        EXPECT_EQ(single.waitFor(1), std::vector<std::string>{"failure:f"});
        EXPECT_TRUE(log.contains("OnResponse called with response code '" + std::to_string(status) + "'"));
        EXPECT_FALSE(fs::exists(folder.filePath("f")));
    }
}

// Holds the server's reply back, so that the abort is certain to hit a download that is under way.
TEST_F(UpdateFileDownloaderTest, anAbortedDownloadEndsOnlyInItsAbortedCallbackAndLaterDownloadsWork)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> held{0};
    server.handle("GET", "/files/7/held.zip", [&](const test_support::RecordedRequest&) {
        ++held;
        // Blocks the reply until the test releases it, which happens after abort().
        released.wait();
        return ScriptedReply::ok(zipOf({{"held", "late"}}));
    });
    server.script("GET", "/files/7/after.zip", {ScriptedReply::ok(zipOf({{"after", "fine"}}))});

    download(std::make_shared<UpdatableFile>("held", "held.zip", 4, "", ""));
    // Without this wait, abort() could run before the request had reached the server.
    ASSERT_TRUE(server.waitForRequests(1));
    downloader.abort();
    // Lets the handler finish. The archive it then returns is valid, so a download that ignored
    // the abort would end in success.
    release.set_value();
    EXPECT_EQ(outcomes.waitFor(1), std::vector<std::string>{"aborted:held"});

    download(std::make_shared<UpdatableFile>("after", "after.zip", 4, "", ""));
    // The list still holds just one event for the aborted file, so no success or failure followed
    // it, and the same downloader works again after abort().
    EXPECT_EQ(outcomes.waitFor(2), (std::vector<std::string>{"aborted:held", "success:after"}));
    EXPECT_FALSE(fs::exists(folder.filePath("held")));
    EXPECT_EQ(test_support::fileContent(folder.filePath("after")), "fine");
    // Both files have a size of 4, so counting the aborted one as well would give 8.
    EXPECT_EQ(progress.load(), 4U);
}

TEST_F(UpdateFileDownloaderTest, anInvalidBaseAddressThrowsAndCallsNothingBack)
{
    Outcomes single;
    const auto file = std::make_shared<UpdatableFile>("f", "f.zip", 1, "", "");
    EXPECT_ANY_THROW(downloader.download("no address at all", folder.path(), file, 1, single.record("success"),
        single.record("failure"), single.record("aborted")));
    // Waiting for 0 events does not block. It returns what has been recorded by then, which must
    // be nothing, since the caller learns of the failure from the exception.
    EXPECT_EQ(single.waitFor(0), std::vector<std::string>{});
}

} // namespace
} // namespace zel::updater_components
