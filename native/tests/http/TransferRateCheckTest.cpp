/*
 * Plays simulated transfers through TransferRateCheck with made-up time points, so an hour of
 * transfer is tested without a clock or a network. Link works out how many bytes have arrived by a
 * given time, endOf() feeds those totals to the check at its own sample interval, and a table
 * compares the time at which it ends the transfer. A second test fixes how the interval follows
 * from the window.
 */
#include "zel/http/internals/TransferRateCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::http::internals {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Bytes that arrive in pieces of `piece` at firstAt, firstAt + period, ... until `size` have come.
struct Link {
    std::uint64_t piece = 0;
    milliseconds period{0};
    milliseconds firstAt{0};
    std::uint64_t size = UINT64_MAX;

    // The first piece counts at firstAt itself: {19, 60s, 30s} has 19 bytes at 30 s and still 19
    // at 60 s. A piece of 0 is a silent link and returns early, which also avoids dividing by it.
    // A link with bytes needs a period above zero.
    [[nodiscard]] std::uint64_t arrivedBy(milliseconds time) const
    {
        if (piece == 0 || time < firstAt) {
            return 0;
        }
        const auto pieces = static_cast<std::uint64_t>((time - firstAt) / period) + 1;
        // Compares by division, so pieces * piece is not computed when it would exceed size. This
        // also caps a last, partial piece.
        return pieces > size / piece ? size : pieces * piece;
    }
};

// Samples the link at the check's own interval, as a running transfer would, until the transfer
// is complete or the horizon is reached: the time since the start at which the check ended it.
std::optional<milliseconds> endOf(TransferRateFloor floor, const Link& link, milliseconds horizon)
{
    const TransferRateCheck::TimePoint start{std::chrono::hours(1000)};
    TransferRateCheck check(floor, start);
    for (milliseconds time = check.sampleInterval(); time <= horizon; time += check.sampleInterval()) {
        const std::uint64_t total = link.arrivedBy(time);
        if (check.isBelowFloor(start + time, total)) {
            return time;
        }
        // A complete transfer must leave the loop, as its total no longer grows and would look
        // like a stall: the 300-byte file is all there after 598 s.
        if (total == link.size) {
            break;
        }
    }
    return std::nullopt;
}

TEST(TransferRateCheckTest, aTransferEndsOnlyWhenAWholeWindowMovedFewerBytesThanTheFloor)
{
    const TransferRateFloor standard;
    // The floor the loopback tests run with.
    const TransferRateFloor brief{400ms, 20};
    struct Case {
        std::string name;
        TransferRateFloor floor;
        Link link;
        milliseconds horizon;
        std::optional<milliseconds> end;
    };
    // A byte every 5 s gives 13 bytes by 60 s, under the floor of 20, while one every 2 s gives
    // 31. The stalled link shows all its bytes at the 1 s sample, so the first window without any
    // runs from 1 s to 61 s.
    const std::vector<Case> cases{
        {"a byte every 5 s ends a minute after the start", standard, {1, 5s}, 1h, 60s},
        {"a byte every 2 s goes on", standard, {1, 2s}, 1h, std::nullopt},
        {"a small file at a byte every 2 s arrives", standard, {1, 2s, 0ms, 300}, 1h, std::nullopt},
        {"512 bytes every 100 ms go on", standard, {512, 100ms}, 1h, std::nullopt},
        {"a link that sends nothing is judged once a whole window has passed", standard, {}, 1h, 60s},
        {"a stall after a fast start ends a window after the last sample that saw bytes", standard, {100'000, 10h}, 1h,
            61s},
        {"exactly the floor goes on", standard, {20, 60s, 30s}, 1h, std::nullopt},
        {"one byte fewer ends", standard, {19, 60s, 30s}, 1h, 60s},
        {"no bytes switch the floor off", TransferRateFloor{60s, 0}, {}, 1h, std::nullopt},
        {"a short window ends a trickle as soon", brief, {1, 100ms}, 10s, 400ms},
        {"a short window lets a steady link through", brief, {4, 20ms}, 10s, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<milliseconds> end = endOf(row.floor, row.link, row.horizon);
        // Ends the test on a mismatch, so row.end holds a value wherever it is dereferenced below.
        ASSERT_EQ(end.has_value(), row.end.has_value()) << (end ? end->count() : -1) << " ms";
        if (end) {
            EXPECT_EQ(end->count(), row.end->count());
        }
    }
}

TEST(TransferRateCheckTest, samplesASixtiethOfTheWindowAndNoMoreOftenThanEveryTenMilliseconds)
{
    const TransferRateCheck::TimePoint start{std::chrono::hours(1000)};
    // The default window of 60 s gives 60 s / 60 = 1 s. For 300 ms the sixtieth would be 5 ms,
    // which is raised to 10 ms.
    EXPECT_EQ(TransferRateCheck(TransferRateFloor{}, start).sampleInterval(), 1s);
    EXPECT_EQ(TransferRateCheck(TransferRateFloor{300ms, 20}, start).sampleInterval(), 10ms);
}

} // namespace
} // namespace zel::http::internals
