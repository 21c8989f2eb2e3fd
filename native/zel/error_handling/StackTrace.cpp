#include "zel/error_handling/StackTrace.h"

#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/error_handling/DebugInformationReading.h"

#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <mutex>
#include <system_error>
#include <thread>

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

    // The first look-up reads the debug information of every loaded module.
    void readModules() { (void)symbolAt(reinterpret_cast<const void*>(&demangle)); }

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

// Reading the debug information of a process with many libraries (a browser engine among them)
// takes a good part of a second, so it is read once, on a thread of its own. Until it is ready a
// trace carries the names that the dynamic linker knows, and nobody waits for it: an error
// logged while the launcher window comes up must not hold the window up. The reading holds the
// dynamic linker's lock (DebugInformationReading.h), so a program may hold it back for a while.
class DebugInformationReader {
public:
    // Null until the information is read; the first call outside a hold starts the reading.
    DebugInformation* ready()
    {
        if (m_held.load()) {
            m_askedWhileHeld = true;
        } else {
            startOnce();
        }
        return m_ready.load(std::memory_order_acquire);
    }

    void hold() noexcept { m_held = true; }

    void release()
    {
        m_held = false;
        if (m_askedWhileHeld.exchange(false)) {
            startOnce();
        }
    }

    // Whether held or not.
    void startOnce()
    {
        std::call_once(m_started, [this] { start(); });
    }

    [[nodiscard]] bool hasStarted() const noexcept { return m_hasStarted.load(); }
    [[nodiscard]] bool cannotStart() const noexcept { return m_cannotStart.load(); }

private:
    void start()
    {
        m_hasStarted = true;
        try {
            std::thread(withAlternateSignalStack([this] {
                try {
                    // Never freed, like the state inside it.
                    auto* information = new DebugInformation;
                    information->readModules();
                    m_ready.store(information, std::memory_order_release);
                } catch (const std::exception&) {
                    // Out of memory (a small address space): traces keep the linker's names
                    // rather than end the process over a nicety.
                    m_cannotStart = true;
                }
            })).detach();
        } catch (const std::exception&) {
            // Without a thread (refused, or no memory for it) traces keep the linker's names.
            m_cannotStart = true;
        }
    }

    std::once_flag m_started;
    std::atomic<bool> m_hasStarted{false};
    std::atomic<DebugInformation*> m_ready{nullptr};
    std::atomic<bool> m_cannotStart{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_askedWhileHeld{false};
};

DebugInformationReader& debugInformationReader()
{
    // Never destroyed: the reading thread may still run while the process exits.
    static auto* reader = new DebugInformationReader;
    return *reader;
}

DebugInformation* readyDebugInformation()
{
    return debugInformationReader().ready();
}
#endif

// Source positions from the debug information where there is some and it has been read, else the
// names that the dynamic linker knows (the programs export theirs).
class SystemSymbolHandler final : public SymbolHandler {
public:
    std::optional<Failure> initialise() override { return std::nullopt; }

    std::optional<FrameSymbol> symbolAt(const void* address) override
    {
#ifdef ZEL_HAVE_LIBBACKTRACE
        if (DebugInformation* debugInformation = readyDebugInformation()) {
            if (auto symbol = debugInformation->symbolAt(address)) {
                return symbol;
            }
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

bool awaitDebugInformation()
{
#ifdef ZEL_HAVE_LIBBACKTRACE
    DebugInformationReader& reader = debugInformationReader();
    reader.startOnce();
    while (reader.ready() == nullptr) {
        if (reader.cannotStart()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
#else
    return false;
#endif
}

bool debugInformationReadingStarted()
{
#ifdef ZEL_HAVE_LIBBACKTRACE
    return debugInformationReader().hasStarted();
#else
    return false;
#endif
}

std::unique_ptr<SymbolHandler> replaceSymbolHandler(std::unique_ptr<SymbolHandler> handler)
{
    const std::lock_guard lock(stackMutex());
    std::swap(symbolHandler(), handler);
    return handler;
}

} // namespace zel::error_handling::internals

namespace zel::error_handling {

void holdDebugInformationReading() noexcept
{
#ifdef ZEL_HAVE_LIBBACKTRACE
    internals::debugInformationReader().hold();
#endif
}

void releaseDebugInformationReading()
{
#ifdef ZEL_HAVE_LIBBACKTRACE
    internals::debugInformationReader().release();
#endif
}

} // namespace zel::error_handling
