#include "tests/support/common/YoungFile.h"

#include <chrono>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace zel::test_support {
namespace {

// Far inside the 30 seconds, also on a machine twenty times slower.
constexpr std::chrono::milliseconds refresh{500};

} // namespace

YoungFile::YoungFile(std::string path)
    : m_path(std::move(path))
    , m_thread([this] { keepYoung(); })
{
}

YoungFile::~YoungFile()
{
    {
        const std::lock_guard guard(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void YoungFile::keepYoung()
{
    std::unique_lock guard(m_mutex);
    while (!m_done) {
        // A file that is gone stays gone.
        (void)::utimensat(AT_FDCWD, m_path.c_str(), nullptr, 0);
        m_changed.wait_for(guard, refresh, [this] { return m_done; });
    }
}

} // namespace zel::test_support
