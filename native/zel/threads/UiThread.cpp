#include "zel/threads/UiThread.h"

#include <atomic>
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

} // namespace zel::threads
