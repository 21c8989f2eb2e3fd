#include "zel/error_handling/StackTrace.h"

#include "zel/error_handling/DebugInformationReading.h"
#include "zel/error_handling/TracedError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::error_handling {
namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// Builds the error at the bottom of a recursion of the given depth; the work after the call
// keeps the compiler from turning the recursion into a loop.
[[gnu::noinline]] TracedError errorAtDepth(int depth, volatile int& sink)
{
    if (depth == 0) {
        return TracedError("Deep.");
    }
    TracedError error = errorAtDepth(depth - 1, sink);
    sink = sink + depth;
    return error;
}

void expectNumberedDownToZero(const std::vector<std::string>& traceLines)
{
    for (std::size_t index = 0; index < traceLines.size(); ++index) {
        const std::string expectedNumber = std::to_string(traceLines.size() - 1 - index) + ": ";
        EXPECT_TRUE(traceLines[index].starts_with(expectedNumber)) << traceLines[index];
    }
}

TEST(StackTrace, aDeepStackIsCutAt128FramesNumbered127DownTo0)
{
    volatile int sink = 0;
    const TracedError error = errorAtDepth(200, sink);
    const auto traceLines = lines(error.stackTrace());
    ASSERT_EQ(traceLines.size(), 128U);
    EXPECT_TRUE(traceLines.front().starts_with("127: "));
    EXPECT_TRUE(traceLines.back().starts_with("0: "));
    expectNumberedDownToZero(traceLines);
}

TEST(StackTrace, aShallowStackGivesOneLinePerFrame)
{
    volatile int sink = 0;
    const auto shallowLines = lines(errorAtDepth(0, sink).stackTrace());
    const auto deeperLines = lines(errorAtDepth(10, sink).stackTrace());
    ASSERT_LT(shallowLines.size(), 128U);
    EXPECT_EQ(deeperLines.size(), shallowLines.size() + 10);
    expectNumberedDownToZero(shallowLines);
}

TEST(StackTrace, captureSkipsTheInnermostFramesAndHonoursTheMaximum)
{
    std::array<void*, 8> frames{};
    const std::uint16_t all = internals::captureStackTrace(frames.data(), 8, 0);
    EXPECT_EQ(all, 8U);
    std::array<void*, 8> skipped{};
    const std::uint16_t afterSkip = internals::captureStackTrace(skipped.data(), 4, 1);
    EXPECT_EQ(afterSkip, 4U);
    EXPECT_EQ(skipped[4], nullptr);
}

#ifdef ZEL_HAVE_LIBBACKTRACE
TEST(StackTrace, framesAreNamedAtOnceAndGetTheirSourcePositionsOnceTheDebugInformationIsRead)
{
    volatile int sink = 0;
    // The first trace does not wait for the debug information; the frames of this test are named
    // by the dynamic linker until it is read.
    EXPECT_NE(errorAtDepth(0, sink).stackTrace().find("errorAtDepth"), std::string::npos);
    ASSERT_TRUE(internals::awaitDebugInformation());
    EXPECT_NE(errorAtDepth(0, sink).stackTrace().find("StackTraceTest.cpp:"), std::string::npos);
}

// Each case in a new run of this program, since the reading starts once per process.
TEST(StackTrace, aHeldReadingWaitsForItsReleaseAndStartsThenOnlyWhenATraceAskedForIt)
{
    struct Case {
        bool traceDuringHold;
        bool startsOnRelease;
    };
    for (const Case each : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(each.traceDuringHold ? "a trace during the hold" : "no trace during the hold");
        test_support::runInFreshProcess([each] {
            volatile int sink = 0;
            holdDebugInformationReading();
            if (each.traceDuringHold) {
                EXPECT_EQ(errorAtDepth(0, sink).stackTrace().find("StackTraceTest.cpp:"), std::string::npos);
            }
            EXPECT_FALSE(internals::debugInformationReadingStarted());
            releaseDebugInformationReading();
            EXPECT_EQ(internals::debugInformationReadingStarted(), each.startsOnRelease);
            (void)errorAtDepth(0, sink).stackTrace();
            EXPECT_TRUE(internals::debugInformationReadingStarted());
            ASSERT_TRUE(internals::awaitDebugInformation());
            EXPECT_NE(errorAtDepth(0, sink).stackTrace().find("StackTraceTest.cpp:"), std::string::npos);
        });
    }
}
#endif

TEST(StackTrace, frameLinesTakeTheFormOfWhatIsKnown)
{
    const void* address = reinterpret_cast<const void*>(std::uintptr_t{0x7f3a0010beef});
    struct Case {
        std::optional<internals::FrameSymbol> symbol;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "3: UNK - 0x7f3a0010beef\n"},
        {internals::FrameSymbol{"zel::json::parseObject(std::string const&)", "", 0},
            "3: zel::json::parseObject(std::string const&) - 0x7f3a0010beef\n"},
        {internals::FrameSymbol{"main", "/src/native/zel/launcher/main.cpp", 42},
            "3: main @ /src/native/zel/launcher/main.cpp:42 - 0x7f3a0010beef\n"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(internals::formatFrameLine(3, address, each.symbol), each.expected);
    }
}

TEST(StackTrace, anAddressOutsideAnyModuleIsUnknown)
{
    void* frames[] = {reinterpret_cast<void*>(std::uintptr_t{0x10})};
    EXPECT_EQ(internals::formatStackTrace(frames, 1), "0: UNK - 0x10\n");
}

class FailingSymbolHandler final : public internals::SymbolHandler {
public:
    std::optional<Failure> initialise() override { return Failure{87, ""}; }
    std::optional<internals::FrameSymbol> symbolAt(const void*) override { return std::nullopt; }
};

TEST(StackTrace, anUnusableSymbolHandlerIsLoggedAndGivesAnEmptyTrace)
{
    const test_support::DefaultLoggerCapture capture("zel-updater");
    auto previous = internals::replaceSymbolHandler(std::make_unique<FailingSymbolHandler>());

    void* frames[] = {reinterpret_cast<void*>(std::uintptr_t{0x10})};
    const std::string text = internals::formatStackTrace(frames, 1);

    internals::replaceSymbolHandler(std::move(previous));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(capture.contains("Failed to initialise the symbol handler; error code: 87, reason: UNKNOWN."));
}

} // namespace
} // namespace zel::error_handling
