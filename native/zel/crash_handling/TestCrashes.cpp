/*
 * Ends the process on purpose, by an uncaught throw or a raised signal, with the variant drawn by
 * a freshly seeded generator at each call.
 */
#include "zel/crash_handling/TestCrashes.h"

#include "zel/crash_handling/CrashHandler.h"
#include "zel/logging/Logging.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>

namespace zel::crash_handling {

namespace {

[[nodiscard]] std::uint64_t randomNumber(std::uint64_t lowest, std::uint64_t highest)
{
    // Guards the random device, which the standard does not make safe to share.
    static std::mutex deviceLock;
    static std::random_device device;
    std::uint64_t seed = 0;
    {
        const std::lock_guard lock(deviceLock);
        // Only the draw from the shared device needs the lock; the generator below is local to the
        // call.
        seed = device();
    }
    std::mt19937_64 generator(seed);
    return std::uniform_int_distribution<std::uint64_t>(lowest, highest)(generator);
}

} // namespace

void crashException()
{
    class Crasher : public std::exception {
    public:
        [[nodiscard]] const char* what() const noexcept override { return "Created a crash via an std::exception."; }
    };

    logging::logInformation("Triggering an exception crash...");
    // The range holds 2147483648 odd and 2147483647 even numbers, so both throws are about equally
    // likely.
    if (randomNumber(1, 4294967295) % 2 == 1) {
        throw Crasher();
    }
    throw "Created a crash via a non-std::exception";
}

void crashSignal()
{
    constexpr auto& candidates = CrashHandler::handledSignals;
    logging::logInformation("Triggering a signal crash...");
    // Both bounds are inclusive, hence size() - 1.
    const int signalNumber = candidates.at(randomNumber(0, candidates.size() - 1));
    const int result = std::raise(signalNumber);
    logging::logInformation("Raised signal {}, result {}.", signalNumber, result);
    // Reached when the signal is ignored or its handler returns; exiting keeps the [[noreturn]]
    // promise.
    std::exit(0);
}

} // namespace zel::crash_handling
