/*
 * Checks how a downloader shares out a bytes-per-second limit and how two calculators turn rates
 * into a published speed. Time comes from clocks moved by hand: a test advances the clock first
 * and then runs the periodic slot through tick() or its counterpart, because the slot works from
 * the time that has passed. Bytes taken by readLimited() are counted in consumed(); a tick takes
 * them off allowance(), refills it and reports them through bytesDownloaded. A limited read blocks
 * until a tick brings a new share, so the test of that case reads on a second thread. Some replies
 * come from memory, others from a test server.
 */
#include "zel/http/internals/ByteSpeedCalculator.h"
#include "zel/http/internals/ConfigurableSpeedCalculator.h"
#include "zel/http/internals/LimitedDownloader.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace zel::http::internals {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A finished reply whose body is read from memory; it records the size of every read asked for.
class BufferReply : public QNetworkReply {
public:
    explicit BufferReply(
        QByteArray body, QNetworkAccessManager::Operation operation = QNetworkAccessManager::GetOperation)
        : m_body(std::move(body))
    {
        setOperation(operation);
        // Unbuffered makes each read reach readData() with the size the caller asked for; with
        // buffering, QIODevice would ask in sizes of its own and readSizes() would say nothing
        // about the downloader.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
    }

    void declareLength(const QByteArray& value) { setRawHeader("Content-Length", value); }
    void abort() override { }
    qint64 bytesAvailable() const override { return m_body.size() - m_position + QIODevice::bytesAvailable(); }

    // Hands out a copy made under the lock, so the caller can go through it without holding the
    // mutex.
    [[nodiscard]] std::vector<qint64> readSizes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_readSizes;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const std::lock_guard lock(m_mutex);
        // The size is noted before it is cut to what is left, so a read of 1024 with 942 bytes
        // remaining is recorded as 1024.
        m_readSizes.push_back(maxSize);
        // At the end of the body the count is 0: nothing is copied, the position stays and the
        // read returns 0 instead of an error.
        const qint64 count = std::min<qint64>(maxSize, m_body.size() - m_position);
        std::copy_n(m_body.constData() + m_position, count, data);
        m_position += count;
        return count;
    }

private:
    mutable std::mutex m_mutex; // guards m_readSizes and m_position
    QByteArray m_body;
    qint64 m_position = 0;
    std::vector<qint64> m_readSizes;
};

// Runs the downloader's periodic slot by name. The direct connection executes it on the calling
// thread before invokeMethod returns, so a test can check the result on the next line. A slot that
// was renamed or is not invokable makes invokeMethod return false, which fails the test instead of
// passing silently.
void tick(LimitedDownloader& downloader)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&downloader, "onCalculateBandwidth", Qt::DirectConnection));
}

class BandwidthTest : public ::testing::Test {
protected:
    // The log capture is a member, so it exists before this body runs and before a test creates
    // its downloader; lines written by the downloader's constructor can therefore be checked too.
    BandwidthTest() { logging::setConfiguredLoggers({}); }

    [[nodiscard]] std::vector<std::string> lines() const { return test_support::logLines(m_log); }

    test_support::LogCapture m_log{logging::defaultLoggerName()};
};

TEST_F(BandwidthTest, changingTheLimitLogsOnlyRealChanges)
{
    test_support::FakeSteadyClock clock;
    LimitedDownloader downloader(clock);
    // Counted after the downloader was created, so that anything its constructor logs stays out of
    // the comparison below.
    const std::size_t before = lines().size();

    // A second has 200 slices of 5 ms. 199 bytes per second is less than one byte per slice, which
    // counts as no limit; as none was set before, nothing is logged.
    downloader.changeLimit(BytesPerSecond{199});
    EXPECT_FALSE(downloader.isLimitEnabled());
    EXPECT_EQ(lines().size(), before);

    // 1000 / 200 gives 5 bytes per slice and 2000 / 200 gives 10. The repeated 1000 changes
    // nothing and stays silent. 199 switches the limit off, yet the last slice size is remembered,
    // so the next 2000 is logged as the same as last time. The second switchOffLimit() finds
    // nothing to switch off.
    downloader.changeLimit(BytesPerSecond{1000});
    downloader.changeLimit(BytesPerSecond{1000});
    downloader.changeLimit(BytesPerSecond{2000});
    downloader.changeLimit(BytesPerSecond{199});
    downloader.changeLimit(BytesPerSecond{2000});
    downloader.switchOffLimit();
    downloader.switchOffLimit();
    EXPECT_FALSE(downloader.isLimitEnabled());
    const std::vector<std::string> all = lines();
    EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        ElementsAre("Bandwidth limit enabled and changed to 5 bytes per slice, was 0.",
            "Bandwidth limit changed to 10 bytes per slice, was 5.", "Bandwidth limit switched off.",
            "Bandwidth limit enabled and limit per slice is the same as last time 10.",
            "Bandwidth limit switched off."));
}

TEST_F(BandwidthTest, theBucketIsRefilledInProportionToTheTimeBetweenTicks)
{
    test_support::FakeSteadyClock clock;
    LimitedDownloader downloader(clock);
    std::vector<std::uint64_t> reported;
    QObject::connect(
        &downloader, &LimitedDownloader::bytesDownloaded, [&](std::uint64_t bytes) { reported.push_back(bytes); });

    // The bucket holds ten slices and starts full: 20000 / 200 = 100 per slice, times ten is 1000.
    downloader.changeLimit(BytesPerSecond{20000}); // 100 bytes per slice
    EXPECT_EQ(downloader.allowance(), 1000U);
    // A full bucket gains nothing.
    clock.advance(5ms);
    tick(downloader);
    EXPECT_EQ(downloader.allowance(), 1000U);

    BufferReply reply(QByteArray(600, 'x'));
    EXPECT_EQ(downloader.readLimited(reply).size(), 600);
    EXPECT_EQ(downloader.consumed(), 600U);

    // The steps in numbers: 1000 - 600 = 400 with no refill, as the bucket was full before this
    // tick; 400 + 100 = 500; 12 ms are 2.4 slices, so 500 + 240 = 740; then 840 and 940. At 940
    // the bucket is still below 1000 and gets a whole slice, which takes it to 1040. From there it
    // gains nothing more, so the allowance can exceed the ten slices by part of a refill.
    struct Step {
        std::chrono::milliseconds after;
        std::uint64_t allowance;
    };
    // Full bucket: the consumption is taken off without refill; then one slice per 5 ms, a late
    // tick refilling more.
    for (const Step& step : {Step{5ms, 400}, Step{5ms, 500}, Step{12ms, 740}, Step{5ms, 840}, Step{5ms, 940},
             Step{5ms, 1040}, Step{5ms, 1040}}) {
        clock.advance(step.after);
        tick(downloader);
        EXPECT_EQ(downloader.allowance(), step.allowance) << step.after.count();
        EXPECT_EQ(downloader.consumed(), 0U);
    }
    // Eight ticks ran but one had bytes to report; a tick without consumption emits no signal.
    EXPECT_THAT(reported, ElementsAre(600U));
}

TEST_F(BandwidthTest, consumptionBeyondTheAllowanceRefillsTheWholeBucket)
{
    test_support::FakeSteadyClock clock;
    LimitedDownloader downloader(clock);
    BufferReply reply(QByteArray(600, 'x'));
    EXPECT_EQ(downloader.readLimited(reply).size(), 600); // unlimited, counted
    // The 600 bytes counted without a limit meet a new bucket of just 10. Taking them off would go
    // below zero, so the tick sets the bucket to its full size and clears the count instead of
    // making later reads pay the debt.
    downloader.changeLimit(BytesPerSecond{200});
    EXPECT_EQ(downloader.allowance(), 10U);
    clock.advance(5ms);
    tick(downloader);
    EXPECT_EQ(downloader.allowance(), 10U);
    EXPECT_EQ(downloader.consumed(), 0U);
}

TEST_F(BandwidthTest, limitedReadersGetNoMoreThanTheAllowancePerTickAndSwitchingOffFreesThem)
{
    test_support::ManualSteadyClock clock;
    LimitedDownloader downloader(clock);
    downloader.changeLimit(BytesPerSecond{200}); // 1 byte per slice, 10 in the bucket

    BufferReply reply(QByteArray(25, 'y'));
    std::atomic<bool> done{false};
    QByteArray body;
    // The body is written by this thread and read by the test after join(), which orders the two;
    // only the flag is shared while both run, and it is atomic.
    std::thread reader([&] {
        body = downloader.readLimited(reply);
        done = true;
    });
    // The reader empties the bucket and waits; each tick lets it take what was refilled. A tick
    // comes only once the reader took all there was, so that it never finds a fuller bucket.
    int ticks = 0;
    // The cap of 200 ticks ends the loop if the reader never finishes.
    while (!done && ticks < 200) {
        if (!test_support::pollUntil([&] { return done || downloader.consumed() >= downloader.allowance(); })) {
            // A failure that returned at once would destroy a thread that is still joinable and so
            // end the process. The limit is switched off instead, which lets the reader run to its
            // end and join() return.
            ADD_FAILURE() << "the reader stopped taking its share";
            downloader.switchOffLimit();
            break;
        }
        clock.advance(5ms);
        tick(downloader);
        ++ticks;
    }
    reader.join();
    EXPECT_EQ(body, QByteArray(25, 'y'));
    // Of the 25 bytes, 10 come from the first bucket and the other 15 at one byte per tick, so
    // fewer than 15 ticks would mean that the limit was exceeded.
    EXPECT_GE(ticks, 15);
    // No read may ask for more than the bucket can hold, whatever the reply has ready.
    for (const qint64 size : reply.readSizes()) {
        EXPECT_LE(size, 10);
    }

    // A reader waiting for a share goes on without limit once the limit is switched off.
    LimitedDownloader full(clock);
    full.changeLimit(BytesPerSecond{200});
    BufferReply large(QByteArray(3000, 'z'));
    std::thread blocked([&] { body = full.readLimited(large); });
    // Once it took the whole bucket it waits for a tick, and none comes.
    EXPECT_TRUE(test_support::pollUntil([&] { return full.consumed() >= full.allowance(); }));
    // This comes even if the wait above failed, as the reader could otherwise stay blocked and
    // join() would not return.
    full.switchOffLimit();
    blocked.join();
    EXPECT_EQ(body.size(), 3000);
    // After the 10 limited bytes 2990 are left. Unlimited reading asks for blocks of 1024, and the
    // recorded size is the one asked for, so the last entry is 1024 even for a shorter rest.
    EXPECT_EQ(large.readSizes().back(), 1024);
}

// One request through a new network access manager, finished.
std::unique_ptr<QNetworkReply> fetch(QNetworkAccessManager& manager, const std::string& url, bool head = false)
{
    // The manager belongs to the caller and must outlive the reply, which is its child: destroyed
    // first, it would delete the reply that the returned pointer also owns. Declaring the manager
    // ahead of the replies gives the right order.
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    QNetworkReply* reply = head ? manager.head(request) : manager.get(request);
    EXPECT_TRUE(test_support::processEventsUntil([reply] { return reply->isFinished(); })) << url;
    return std::unique_ptr<QNetworkReply>(reply);
}

TEST_F(BandwidthTest, repliesFromTheServerAreReadWholeWhateverTheirDeclaredLength)
{
    test_support::TestHttpServer server;
    const std::string large(5000, 'a');
    server.script("GET", "/large", {test_support::ScriptedReply::ok(large)});
    // 3,000,000,000 does not fit into a 32-bit int, whose largest value is 2,147,483,647, while
    // 2,000,000,000 does. The two lengths thus take different paths through the reservation, with
    // the same three-byte body.
    server.script("GET", "/huge", {test_support::ScriptedReply::ok("abc").withContentLength(3'000'000'000)});
    server.script("GET", "/big", {test_support::ScriptedReply::ok("abc").withContentLength(2'000'000'000)});
    server.script("GET", "/chunked", {test_support::ScriptedReply::ok(large).withChunkedEncoding()});
    QNetworkAccessManager manager;
    test_support::FakeSteadyClock clock;
    LimitedDownloader downloader(clock);
    EXPECT_FALSE(downloader.readsAllWhenUnlimited());
    std::vector<std::uint64_t> reported;
    QObject::connect(
        &downloader, &LimitedDownloader::bytesDownloaded, [&](std::uint64_t bytes) { reported.push_back(bytes); });

    auto reply = fetch(manager, server.httpUrl("/large"));
    EXPECT_EQ(downloader.readLimited(*reply).toStdString(), large);
    // Reading in blocks just counts the bytes; the signal comes with the next tick.
    EXPECT_THAT(reported, IsEmpty());
    tick(downloader);
    EXPECT_THAT(reported, ElementsAre(5000U));

    auto huge = fetch(manager, server.httpUrl("/huge"));
    EXPECT_EQ(downloader.readLimited(*huge), "abc");
    EXPECT_THAT(lines(),
        ::testing::Contains("Unable to convert Content-Length header's value '3000000000' to a 'int' "
                            "for use when reserving the reply size. Buffer will dynamically change "
                            "size as needed."));

    // A declared length within the 32-bit range reserves no more than what arrived and a little.
    auto big = fetch(manager, server.httpUrl("/big"));
    const QByteArray bigBody = downloader.readLimited(*big);
    EXPECT_EQ(bigBody, "abc");
    EXPECT_LT(bigBody.capacity(), 1024 * 1024);

    auto chunked = fetch(manager, server.httpUrl("/chunked"));
    EXPECT_EQ(downloader.readLimited(*chunked).size(), 5000);
    EXPECT_THAT(lines(),
        ::testing::Contains("Content-Length header was not sent. Reply buffer will dynamically "
                            "change size as needed."));

    // A reply to HEAD may declare the length of a body it does not carry, so the header must not
    // lead to a reservation.
    auto head = fetch(manager, server.httpUrl("/large"), true);
    EXPECT_TRUE(downloader.readLimited(*head).isEmpty());
    EXPECT_THAT(lines(),
        ::testing::Contains("Ignoring Content-Length header, because responses to HEAD requests have "
                            "no data to download."));
}

TEST_F(BandwidthTest, theReadAllSwitchReadsAtOnceAndReportsAtOnceWhileUnlimited)
{
    const std::string path = service_library::vessaConfigFilePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the downloader's constructor reads it.
    std::ofstream(path) << R"({"useReadAllWhenUnlimited": true})";
    test_support::FakeSteadyClock clock;
    LimitedDownloader downloader(clock);
    // The switch is read once, during construction: it still holds below although the file is
    // gone. Removing the file here keeps it from affecting downloaders of later tests.
    std::filesystem::remove(path);
    EXPECT_TRUE(downloader.readsAllWhenUnlimited());
    EXPECT_THAT(lines(), ::testing::Contains("Will use readAll when download is unlimited."));
    std::vector<std::uint64_t> reported;
    QObject::connect(
        &downloader, &LimitedDownloader::bytesDownloaded, [&](std::uint64_t bytes) { reported.push_back(bytes); });

    BufferReply reply(QByteArray(3000, 'r'));
    EXPECT_EQ(downloader.readLimited(reply).size(), 3000);
    // No tick ran: in this mode the signal is emitted by the read itself.
    EXPECT_THAT(reported, ElementsAre(3000U));
    EXPECT_EQ(reply.readSizes().size(), 2U); // one read of everything, one that finds the end
}

void calculate(ByteSpeedCalculator& calculator)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&calculator, "onCalculateSpeed", Qt::DirectConnection));
}

TEST(ByteSpeedCalculatorTest, aSteadyRateClimbsOverSixCalculations)
{
    test_support::FakeSteadyClock clock;
    std::vector<std::uint64_t> published;
    {
        // The inner scope ends the calculator's life before the last check, while the list its
        // signal writes to is still there.
        ByteSpeedCalculator calculator(clock);
        QObject::connect(&calculator, &ByteSpeedCalculator::speedUpdated,
            [&](BytesPerSecond speed) { published.push_back(speed.value); });
        calculator.addBytes(600); // dropped: not calculating
        calculator.startCalculations();
        // Each second brings 600 bytes. The speed is an average over six calculations in which
        // those still to come count as zero: 600 / 6 = 100, then 1200 / 6 = 200, up to 600. The
        // eighth calculation gets 600 again, and an unchanged speed is not published.
        for (int second = 0; second < 8; ++second) {
            calculator.addBytes(400);
            calculator.addBytes(200);
            clock.advance(1s);
            calculate(calculator);
        }
        // The first calculation measures from the clock's epoch and publishes nothing.
        EXPECT_THAT(published, ElementsAre(100U, 200U, 300U, 400U, 500U, 600U));

        // Stopping forgets everything; counts arriving meanwhile are dropped.
        calculator.stopCalculations();
        calculator.addBytes(600);
        calculator.startCalculations();
        clock.advance(1s);
        calculate(calculator);
        // The first calculation after a restart again publishes nothing, so the count stays at
        // six.
        EXPECT_EQ(published.size(), 6U);
    }
    // Destroying the calculator publishes a last speed of 0, so that a listener is not left with
    // an old value.
    EXPECT_EQ(published.back(), 0U);
}

TEST(ConfigurableSpeedCalculatorTest, averagesOverThePeriodByTheTimeEachRateHeld)
{
    test_support::FakeSteadyClock clock;
    std::vector<std::uint64_t> published;
    {
        ConfigurableSpeedCalculator calculator(60s, clock);
        QObject::connect(&calculator, &ConfigurableSpeedCalculator::speedUpdated,
            [&](BytesPerSecond speed) { published.push_back(speed.value); });
        const auto average = [&] {
            ASSERT_TRUE(QMetaObject::invokeMethod(&calculator, "onCalculateAverageSpeed", Qt::DirectConnection));
        };
        calculator.onSpeedUpdated(BytesPerSecond{100});
        clock.advance(30s);
        calculator.onSpeedUpdated(BytesPerSecond{300});
        clock.advance(30s);
        // Each rate is weighted by how long it held: (100 * 30 + 300 * 30) / 60 = 200.
        average();
        EXPECT_THAT(published, ElementsAre(200U));
        // No rate in a period: the latest one is republished when it differs, once.
        clock.advance(60s);
        average();
        clock.advance(60s);
        average();
        // The latest rate, 300, differs from the published 200 and goes out; a period later it is
        // the same and stays silent.
        EXPECT_THAT(published, ElementsAre(200U, 300U));
    }
    EXPECT_EQ(published.back(), 0U);
}

} // namespace
} // namespace zel::http::internals
