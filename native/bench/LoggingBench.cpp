// An unconfigured named-logger call against a default-logger line written to a null channel.
// The named call must stay far cheaper: it is made on hot paths (HTTP traffic, file operations)
// that are quiet unless a developer switches the logger on. The goal: at least 20 times cheaper.

#include "zel/logging/LoggerConfiguration.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <Poco/Logger.h>
#include <Poco/NullChannel.h>

#include "bench/BenchmarkRatio.h"

namespace {

void unconfiguredNamedLogger(benchmark::State& state)
{
    zel::logging::setConfiguredLoggers({{"Timer", 8}, {"Database", 8}});
    const std::string path = "/games/vantor/bin/x64/Vantor3104.exe";
    for (auto _ : state) {
        zel::logging::fileSystemLogger.debug("Checking file '{}' ({} bytes)", path, 123456);
    }
}
BENCHMARK(unconfiguredNamedLogger);

void defaultLoggerToNullChannel(benchmark::State& state)
{
    zel::logging::setDefaultLoggerName("zel-launcher");
    Poco::Logger::get("zel-launcher").setChannel(new Poco::NullChannel);
    Poco::Logger::get("zel-launcher").setLevel(Poco::Message::PRIO_TRACE);
    const std::string path = "/games/vantor/bin/x64/Vantor3104.exe";
    for (auto _ : state) {
        zel::logging::logDebug("Checking file '{}' ({} bytes)", path, 123456);
    }
}
BENCHMARK(defaultLoggerToNullChannel);

} // namespace

int main(int argc, char** argv)
{
    return zel::bench::runAndCompare(argc, argv, "unconfiguredNamedLogger", "defaultLoggerToNullChannel", 20.0);
}
