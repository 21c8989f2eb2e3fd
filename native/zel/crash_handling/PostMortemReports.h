#pragma once

#include "zel/crash_handling/PostMortemType.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::crash_handling::internals {

// The three crash reports; each names the programs' log files that belong to a crash.

class ExceptionPostMortemReport : public PostMortemType {
public:
    ExceptionPostMortemReport(
        std::string failureReason, fundamentals::Optional<std::string> stackTrace, std::string gameId);
};

class SignalPostMortemReport : public PostMortemType {
public:
    SignalPostMortemReport(
        std::string failureReason, fundamentals::Optional<std::string> stackTrace, std::string gameId);
};

// For an unknown crash type and any type without a report of its own.
class UnknownPostMortemReport : public PostMortemType {
public:
    UnknownPostMortemReport(
        std::string failureReason, fundamentals::Optional<std::string> stackTrace, std::string gameId);
};

} // namespace zel::crash_handling::internals
