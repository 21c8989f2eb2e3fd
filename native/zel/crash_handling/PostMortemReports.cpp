/*
 * Builds the three crash reports, which differ only in the subtype text their constructors hand to
 * the base: "exception", "signal" or "unknown". Each then adds the same table of log names to the
 * inherited set, so a name added there reaches all three kinds of report.
 */
#include "zel/crash_handling/PostMortemReports.h"

#include <array>
#include <set>
#include <string_view>

namespace zel::crash_handling::internals {

namespace {

// The size is part of the type: an eighth name without raising it does not compile, and a size
// above the number of names adds an empty one.
constexpr std::array<std::string_view, 7> crashLogFiles{"ZELlauncher.log", "ZELupdater.log", "ZELprelauncher.log",
    "ZELupdater-BackgroundNormal.log", "ZELupdater-BackgroundPrefetch.log", "ZELupdater-Ready.log",
    "ZELupdater-Move.log"};

void addCrashLogFiles(std::set<std::string>& logFiles)
{
    for (const std::string_view name : crashLogFiles) {
        // A string_view turns into a string only explicitly, which emplace does; insert would not
        // compile.
        logFiles.emplace(name);
    }
}

} // namespace

ExceptionPostMortemReport::ExceptionPostMortemReport(
    std::string failureReason, fundamentals::Optional<std::string> stackTrace, std::string gameId)
    : PostMortemType("exception", std::move(failureReason), std::move(stackTrace), std::move(gameId))
{
    addCrashLogFiles(m_logFiles);
}

SignalPostMortemReport::SignalPostMortemReport(
    std::string failureReason, fundamentals::Optional<std::string> stackTrace, std::string gameId)
    : PostMortemType("signal", std::move(failureReason), std::move(stackTrace), std::move(gameId))
{
    addCrashLogFiles(m_logFiles);
}

UnknownPostMortemReport::UnknownPostMortemReport(
    std::string failureReason, fundamentals::Optional<std::string> stackTrace, std::string gameId)
    : PostMortemType("unknown", std::move(failureReason), std::move(stackTrace), std::move(gameId))
{
    addCrashLogFiles(m_logFiles);
}

} // namespace zel::crash_handling::internals
