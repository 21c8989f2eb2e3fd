/*
 * Checks the text that TracedError builds, the causes it records and what its copies keep. Tests
 * make an error, often with a cause, and compare what() with pieces taken from message(),
 * rootException() and stackTrace(), because the frames themselves differ between builds. The
 * expected order is the message, a root exception line if the cause has text, then the trace
 * between a fixed header and a closing line. The last test exchanges the symbol handler and puts
 * the previous one back before it checks anything.
 */
#include "zel/error_handling/TracedError.h"

#include "zel/error_handling/StackTrace.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::error_handling {
namespace {

// Spelled out here a second time on purpose of comparison: a changed separator in what() makes the
// tests fail.
constexpr const char* traceHeader = "\n\t\tStack Trace\n";
constexpr const char* traceEnd = "\t\t-----\n";

// Cuts the text at the first header, so that cases can be compared without their frames. If no
// header is found, substr gets npos and returns the whole text.
std::string textBeforeTrace(const TracedError& error)
{
    const std::string text = error.what();
    return text.substr(0, text.find(traceHeader));
}

TEST(TracedError, whatShowsTheMessageThenTheTraceBetweenHeaderAndClosingLine)
{
    const TracedError error("The waiting timeout was triggered.");
    const std::string text = error.what();
    // The trace follows the header and precedes the closing line without anything in between, so
    // line breaks inside it must come from stackTrace() itself.
    EXPECT_EQ(text,
        std::string("Error Message: The waiting timeout was triggered.") + traceHeader + error.stackTrace() + traceEnd);
    EXPECT_EQ(error.message(), "The waiting timeout was triggered.");
    // Without a cause the label is left out altogether, not printed with an empty value.
    EXPECT_EQ(text.find("Root Exception"), std::string::npos);
    EXPECT_FALSE(error.stackTrace().empty());
}

TEST(TracedError, rootExceptionTextDependsOnTheCause)
{
    struct Case {
        std::string name;
        std::function<TracedError()> make;
        std::string expectedBeforeTrace;
    };
    // A standard cause with empty text drops the root line. A POCO cause is never that empty,
    // because its error name is added in brackets: an empty message gives " (I/O error)", hence
    // the two spaces after the colon.
    const std::vector<Case> cases = {
        {"standard cause", [] { return TracedError("Reading failed.", std::runtime_error("disk gone")); },
            "Error Message: Reading failed.\nRoot Exception: disk gone"},
        {"cause with empty text", [] { return TracedError("Reading failed.", std::runtime_error("")); },
            "Error Message: Reading failed."},
        {"POCO cause", [] { return TracedError("Reading failed.", Poco::FileNotFoundException("/games/a.json")); },
            "Error Message: Reading failed.\nRoot Exception: /games/a.json (File not found)"},
        {"POCO cause with empty message", [] { return TracedError("Reading failed.", Poco::IOException("")); },
            "Error Message: Reading failed.\nRoot Exception:  (I/O error)"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(textBeforeTrace(each.make()), each.expectedBeforeTrace) << each.name;
    }
}

TEST(TracedError, aTracedCauseNestsItsWholeText)
{
    const TracedError cause("Inner failure.");
    const TracedError error("Outer failure.", cause);
    const std::string text = error.what();
    EXPECT_EQ(error.rootException(), cause.what());
    // The inner header follows the inner message directly, so the cause's trace is printed before
    // the outer one.
    EXPECT_TRUE(text.starts_with(std::string("Error Message: Outer failure.\nRoot Exception: Error Message: Inner "
                                             "failure.")
        + traceHeader));
    // Ends with the closing line of the inner trace, then one complete outer trace.
    EXPECT_TRUE(text.ends_with(std::string(traceEnd) + traceHeader + error.stackTrace() + traceEnd));
}

TEST(TracedError, rootCauseTypesNameTheCauseAndTheCausesOfATracedCause)
{
    const TracedError plain("No cause.");
    EXPECT_TRUE(plain.rootCauseTypes().empty());

    // The causes build up along the chain: inner records the POCO exception, and outer records
    // TracedError for inner plus what inner had recorded.
    const TracedError inner("Locked.", Poco::FileNotFoundException("/games/a.json"));
    const NonRecoverableErrorNotification outer("Giving up.", inner);
    EXPECT_TRUE(outer.hasRootCause<TracedError>());
    EXPECT_TRUE(outer.hasRootCause<Poco::FileNotFoundException>());
    // Exact types only: a base of the cause is not one of them.
    EXPECT_FALSE(outer.hasRootCause<Poco::Exception>());
    // The error's own type does not count as one of its causes.
    EXPECT_FALSE(outer.hasRootCause<NonRecoverableErrorNotification>());

    // Starts without causes, so whatever is found after the assignment came from outer. The target
    // is a plain TracedError, which shows that the causes travel with the base part.
    TracedError copy("Other.");
    copy = outer;
    EXPECT_TRUE(TracedError(outer).hasRootCause<Poco::FileNotFoundException>());
    EXPECT_TRUE(copy.hasRootCause<Poco::FileNotFoundException>());
}

TEST(TracedError, whatIsMadeOnceAndKept)
{
    const TracedError error("Kept.");
    // The pointers are compared, not the texts: a caller may hold on to the first pointer, so a
    // second call must not build a new buffer.
    const char* first = error.what();
    const char* second = error.what();
    EXPECT_EQ(first, second);
}

TEST(TracedError, aCopyPrintsTheSameTrace)
{
    const TracedError original("Copied.", std::logic_error("cause"));
    // A copy has to carry the trace of the place where the original was made, not capture one of
    // its own here.
    const TracedError copy(original); // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.stackTrace(), original.stackTrace());
    EXPECT_STREQ(copy.what(), original.what());

    // Has its own message and trace beforehand; the assignment must replace both, and the text
    // made from them.
    TracedError assigned("Other.");
    assigned = original;
    EXPECT_STREQ(assigned.what(), original.what());
}

TEST(TracedError, survivesAThrowAndCatchByBaseReference)
{
    try {
        // Thrown as the special type and caught as TracedError, the way a general handler would
        // meet it.
        throw NonRecoverableErrorNotification("The certificate bundle is missing. Please reinstall.");
    } catch (const TracedError& error) {
        EXPECT_EQ(error.message(), "The certificate bundle is missing. Please reinstall.");
        EXPECT_TRUE(std::string(error.what()).ends_with(traceEnd));
    }
}

// Must stay a real call: inlined into the test, it could lose the frame whose name is looked for
// below.
[[gnu::noinline]] TracedError zelTracedErrorTestRaiser()
{
    return TracedError("From a named function.");
}

TEST(TracedError, theTraceNamesTheFunctionsOfTheProgram)
{
    // Functions of internal linkage are named by the debug information only.
    (void)internals::awaitDebugInformation();
    const TracedError error = zelTracedErrorTestRaiser();
    const std::string& trace = error.stackTrace();
    EXPECT_NE(trace.find("zelTracedErrorTestRaiser"), std::string::npos) << trace;
    // The two innermost frames (capture and constructor) are left out.
    EXPECT_EQ(trace.find("captureStackTrace"), std::string::npos) << trace;
}

// A handler that cannot be used, as when the symbol service of the system is missing.
class UnavailableSymbolHandler final : public internals::SymbolHandler {
public:
    // Fails with a code and a text, after which no frame can be given a name.
    std::optional<Failure> initialise() override { return Failure{5, "Access is denied."}; }
    std::optional<internals::FrameSymbol> symbolAt(const void*) override { return std::nullopt; }
};

TEST(TracedError, withoutASymbolHandlerTheTraceIsEmptyAndWhatIsStable)
{
    // The handler is exchanged before the error is made, and the previous one is kept so that it
    // can be put back.
    auto previous = internals::replaceSymbolHandler(std::make_unique<UnavailableSymbolHandler>());
    const TracedError error("No symbols.");
    // Both texts are copied into strings while the unusable handler is still in place, so the
    // checks can wait until after the restore.
    const std::string first = error.what();
    const std::string second = error.what();
    internals::replaceSymbolHandler(std::move(previous));

    // With an empty trace the closing line follows the header at once.
    EXPECT_EQ(first, std::string("Error Message: No symbols.") + traceHeader + traceEnd);
    EXPECT_EQ(second, first);
}

} // namespace
} // namespace zel::error_handling
