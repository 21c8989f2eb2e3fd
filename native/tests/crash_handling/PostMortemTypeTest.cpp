/*
 * Checks how post-mortem reports of three kinds turn into JSON and into text. The fixture first
 * fills the report context, then each test builds reports directly. The serialised "data" object
 * is compared with an exact string, so key order and absent keys count as much as the values.
 */
#include "zel/crash_handling/PostMortemType.h"

#include "zel/crash_handling/PostMortemReports.h"
#include "zel/json/Stringify.h"
#include "zel/problem_reports/ReportContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zel::crash_handling {
namespace {

class PostMortemTypeTest : public ::testing::Test {
protected:
    // The context is reached by reference and is not restored afterwards, so these values outlive
    // the test that set them.
    void SetUp() override
    {
        problem_reports::ReportContext& context = problem_reports::reportContext();
        context.applicationType = std::string("ZELlauncher");
        context.componentVersion = fundamentals::Version{4, 2, 0, 4};
        context.clientIdentifier = std::string("60819043817756601");
        context.updateChannel = std::string("master");
    }
};

TEST_F(PostMortemTypeTest, eachReportWritesItsSubtypeAndTheThreeDataKeys)
{
    struct Case {
        std::unique_ptr<PostMortemType> report;
        std::string subtype;
    };
    // Each case carries a stack trace, because the loop calls value() on it, which throws for an
    // absent one.
    Case cases[] = {
        {std::make_unique<internals::ExceptionPostMortemReport>("boom", std::string("frame 1 | frame 2"), "game"),
            "exception"},
        {std::make_unique<internals::SignalPostMortemReport>("Signal: 11", std::string("trace"), "game"), "signal"},
        {std::make_unique<internals::UnknownPostMortemReport>("none", std::string("trace"), "game"), "unknown"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.subtype);
        const Poco::JSON::Object body = entry.report->toJson();
        EXPECT_EQ(body.getValue<std::string>("type"), "post_mortem");
        // The expected text is joined from the report's own getters, with the keys in alphabetical
        // order. The first case begins {"failure_reason":"boom","game_id":"game". Plain joining
        // works only while the values hold nothing that JSON escapes, such as quotes.
        EXPECT_EQ(json::stringify(*body.getObject("data")),
            R"({"failure_reason":")" + entry.report->failureReason() + R"(","game_id":"game","problem_sub_type":")"
                + entry.subtype + R"(","stack_trace":")" + entry.report->stackTrace().value() + "\"}");
    }
}

TEST_F(PostMortemTypeTest, anAbsentStackTraceLeavesItsKeyOut)
{
    const internals::ExceptionPostMortemReport report("boom", {}, "Unknown");
    // Comparing the whole object also rules out a "stack_trace" key that is present but null or
    // empty.
    EXPECT_EQ(json::stringify(*report.toJson().getObject("data")),
        R"({"failure_reason":"boom","game_id":"Unknown","problem_sub_type":"exception"})");
}

TEST_F(PostMortemTypeTest, theProgramsLogFilesShowInTheTextFormButNotInTheBody)
{
    const internals::SignalPostMortemReport report("Signal: 6", {}, "game");
    EXPECT_EQ(report.logFiles(),
        (std::set<std::string>{"ZELlauncher.log", "ZELupdater.log", "ZELprelauncher.log",
            "ZELupdater-BackgroundNormal.log", "ZELupdater-BackgroundPrefetch.log", "ZELupdater-Ready.log",
            "ZELupdater-Move.log"}));
    // The names come in byte order, where '-' sorts before '.', so "ZELupdater-Ready.log" stands
    // ahead of "ZELupdater.log".
    EXPECT_NE(
        report.toString().find("'ZELupdater-Move.log', 'ZELupdater-Ready.log', 'ZELupdater.log'"), std::string::npos);
    EXPECT_EQ(json::stringify(report.toJson()).find(".log"), std::string::npos);
}

} // namespace
} // namespace zel::crash_handling
