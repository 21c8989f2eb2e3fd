/*
 * Holds one thread id in a process-wide atomic, so that a thread can compare itself with the
 * recorded one without a lock.
 */
#include "zel/threads/UiThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zel::threads {
namespace {

// The default id names no thread, so nothing matches before the record.
std::atomic<std::thread::id>& uiThread() noexcept
{
    static std::atomic<std::thread::id> id{};
    return id;
}

} // namespace

void recordUiThread() noexcept
{
    uiThread().store(std::this_thread::get_id());
}

bool isUiThread() noexcept
{
    return uiThread().load() == std::this_thread::get_id();
}

bool uiThreadChecksEnabled() noexcept
{
#if !defined(NDEBUG) || defined(ZEL_UI_THREAD_CHECKS)
    return true;
#else
    return false;
#endif
}

void expectUiThread(std::source_location caller) noexcept
{
    // With no record isUiThread is false on every thread, so without the middle test a checking
    // build would abort in a process that never records one, as the updater.
    if (!uiThreadChecksEnabled() || uiThread().load() == std::thread::id() || isUiThread()) {
        return;
    }
    std::fprintf(stderr, "%s may only be called on the UI thread (%s:%u)\n", caller.function_name(), caller.file_name(),
        static_cast<unsigned>(caller.line()));
    std::abort();
}

} // namespace zel::threads
