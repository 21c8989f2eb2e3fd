#include "zel/error_handling/StackTrace.h"

#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <system_error>

#ifdef ZEL_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace zel::error_handling::internals {
namespace {

// Serialises every capture and symbolisation: the symbol look-ups keep state of their own.
std::mutex& stackMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string demangle(const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) {
        return name;
    }
    std::string result = demangled;
    std::free(demangled);
    return result;
}

#ifdef ZEL_HAVE_LIBBACKTRACE
// Reads the debug information of the program and its libraries for source positions.
class DebugInformation {
public:
    DebugInformation()
        : m_state(backtrace_create_state(nullptr, 0, &ignoreError, nullptr))
    {
    }

    // A return address points after the call: look up the byte before it for the call's line.
    std::optional<FrameSymbol> symbolAt(const void* address)
    {
        if (m_state == nullptr) {
            return std::nullopt;
        }
        const auto programCounter = reinterpret_cast<std::uintptr_t>(address);
        FrameSymbol symbol;
        backtrace_pcinfo(m_state, programCounter - 1, &takeFirstPosition, &ignoreError, &symbol);
        if (symbol.name.empty()) {
            backtrace_syminfo(m_state, programCounter - 1, &takeSymbolName, &ignoreError, &symbol);
        }
        if (symbol.name.empty()) {
            return std::nullopt;
        }
        return symbol;
    }

private:
    static void ignoreError(void*, const char*, int) { }

    // Called from the innermost inlined function outwards; the first call names the exact line.
    static int takeFirstPosition(void* data, std::uintptr_t, const char* file, int line, const char* function)
    {
        if (function == nullptr) {
            return 0;
        }
        auto& symbol = *static_cast<FrameSymbol*>(data);
        symbol.name = demangle(function);
        if (file != nullptr && line > 0) {
            symbol.file = file;
            symbol.line = line;
        }
        return 1;
    }

    static void takeSymbolName(void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t)
    {
        if (name != nullptr) {
            static_cast<FrameSymbol*>(data)->name = demangle(name);
        }
    }

    // libbacktrace keeps its state for the life of the process; it cannot be released.
    backtrace_state* m_state;
};
#endif

// Source positions from the debug information where there is some, else the names that the
// dynamic linker knows (the programs export theirs).
class SystemSymbolHandler final : public SymbolHandler {
public:
    std::optional<Failure> initialise() override { return std::nullopt; }

    std::optional<FrameSymbol> symbolAt(const void* address) override
    {
#ifdef ZEL_HAVE_LIBBACKTRACE
        static DebugInformation debugInformation;
        if (auto symbol = debugInformation.symbolAt(address)) {
            return symbol;
        }
#endif
        Dl_info info{};
        if (dladdr(address, &info) != 0 && info.dli_sname != nullptr) {
            return FrameSymbol{demangle(info.dli_sname), {}, 0};
        }
        return std::nullopt;
    }
};

std::unique_ptr<SymbolHandler>& symbolHandler()
{
    static std::unique_ptr<SymbolHandler> handler = std::make_unique<SystemSymbolHandler>();
    return handler;
}

constexpr std::uint16_t maxSkippedFrames = 16;
constexpr std::uint16_t maxCapturedFrames = 256;

} // namespace

[[gnu::noinline]] std::uint16_t captureStackTrace(void** frames, std::uint16_t maxCount, std::uint16_t skip) noexcept
{
    skip = std::min(skip, maxSkippedFrames);
    maxCount = std::min(maxCount, maxCapturedFrames);
    // On the stack: capturing allocates nothing.
    std::array<void*, maxCapturedFrames + maxSkippedFrames> buffer{};
    const int wanted = maxCount + skip;
    try {
        const std::lock_guard lock(stackMutex());
        const int captured = ::backtrace(buffer.data(), wanted);
        const int kept = std::max(0, captured - skip);
        std::copy_n(buffer.begin() + skip, kept, frames);
        return static_cast<std::uint16_t>(kept);
    } catch (const std::system_error&) {
        return 0;
    }
}

std::string formatFrameLine(std::uint16_t number, const void* address, const std::optional<FrameSymbol>& symbol)
{
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    if (!symbol) {
        return fmt::format("{}: UNK - 0x{:x}\n", number, value);
    }
    if (!symbol->file.empty()) {
        return fmt::format("{}: {} @ {}:{} - 0x{:x}\n", number, symbol->name, symbol->file, symbol->line, value);
    }
    return fmt::format("{}: {} - 0x{:x}\n", number, symbol->name, value);
}

std::string formatStackTrace(void* const* frames, std::uint16_t count)
{
    const std::lock_guard lock(stackMutex());
    SymbolHandler& handler = *symbolHandler();
    if (const auto failure = handler.initialise()) {
        logging::logError("Failed to initialise the symbol handler; error code: {}, reason: {}", failure->code,
            failure->reason.empty() ? std::string("UNKNOWN.") : failure->reason);
        return {};
    }
    std::string text;
    for (std::uint16_t index = 0; index < count; ++index) {
        const auto number = static_cast<std::uint16_t>(count - 1 - index);
        text += formatFrameLine(number, frames[index], handler.symbolAt(frames[index]));
    }
    return text;
}

std::unique_ptr<SymbolHandler> replaceSymbolHandler(std::unique_ptr<SymbolHandler> handler)
{
    const std::lock_guard lock(stackMutex());
    std::swap(symbolHandler(), handler);
    return handler;
}

} // namespace zel::error_handling::internals
