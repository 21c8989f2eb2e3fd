#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Capture and symbolisation of call stacks for TracedError.
namespace zel::error_handling::internals {

// What the symbol handler knows of one code address.
struct FrameSymbol {
    std::string name;
    // Empty, with line 0, when the source position is unknown.
    std::string file;
    int line = 0;
};

// Looks up the symbols of code addresses. Used under the stack mutex only.
class SymbolHandler {
public:
    struct Failure {
        int code = 0;
        std::string reason;
    };

    virtual ~SymbolHandler() = default;
    // Empty when the handler can look symbols up.
    [[nodiscard]] virtual std::optional<Failure> initialise() = 0;
    [[nodiscard]] virtual std::optional<FrameSymbol> symbolAt(const void* address) = 0;
};

// Fills up to maxCount return addresses, leaving out the skip innermost frames (this function
// among them), and returns their number. Holds the stack mutex.
[[nodiscard]] std::uint16_t captureStackTrace(void** frames, std::uint16_t maxCount, std::uint16_t skip) noexcept;

// One line per address, numbered from count - 1 (innermost) down to 0; empty when the symbol
// handler cannot be used. Holds the stack mutex.
[[nodiscard]] std::string formatStackTrace(void* const* frames, std::uint16_t count);

// "k: name @ file:line - 0x…", "k: name - 0x…" or "k: UNK - 0x…", with a line feed.
[[nodiscard]] std::string formatFrameLine(
    std::uint16_t number, const void* address, const std::optional<FrameSymbol>& symbol);

// Starts reading the debug information if nobody has, held back or not, and waits until it is read; true when the
// traces made from then on carry what it holds. For tests, which check complete traces.
bool awaitDebugInformation();

// Whether the reading of the debug information has begun; for tests of its hold.
[[nodiscard]] bool debugInformationReadingStarted();

// Replaces the process's symbol handler and returns the previous one; for tests.
std::unique_ptr<SymbolHandler> replaceSymbolHandler(std::unique_ptr<SymbolHandler> handler);

} // namespace zel::error_handling::internals
