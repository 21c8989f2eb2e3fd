#include "zel/threads/ThreadStart.h"

#include "zel/threads/QtThreadFailures.h"
#include "zel/threads/ThreadStartError.h"
#include "zel/threads/Threads.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QEventLoop>
#include <QtCore/QString>

#include <fmt/format.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace zel::threads {
namespace {

// An event loop that finds no descriptor for its wake-up ends the process (GLib's loop with a
// trap, Qt's own with an abort), so the shortage is looked for before one is set up.
std::string noDescriptorReason(const std::string& shortage)
{
    return fmt::format("No descriptor is left for its event loop: {}.", shortage);
}

} // namespace

std::thread startThread(std::string_view name, std::function<void()> body)
{
    try {
        std::thread thread(std::move(body));
        const std::string threadName(name);
        setThreadName(thread, threadName.c_str());
        return thread;
    } catch (const std::system_error& error) {
        throw ThreadStartError(name, error.code().message());
    } catch (const std::bad_alloc&) {
        throw ThreadStartError(name, std::generic_category().message(ENOMEM));
    }
}

void startQtThread(QThread& thread, std::string_view name, QThread::Priority priority)
{
    thread.setObjectName(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    if (const std::string shortage = descriptorShortage(); !shortage.empty()) {
        throw ThreadStartError(name, noDescriptorReason(shortage));
    }
    const QtThreadFailureWatch watch;
    thread.start(priority);
    // Qt reports a refused thread only in a message, and leaves the object as if never started.
    if (!thread.isRunning() && !thread.isFinished()) {
        throw ThreadStartError(name, watch.hasFailed() ? lastQtThreadFailure() : std::string("The system refused it."));
    }
}

void prepareEventLoop(std::string_view thread)
{
    if (QAbstractEventDispatcher::instance() != nullptr) {
        return;
    }
    if (const std::string shortage = descriptorShortage(); !shortage.empty()) {
        throw ThreadStartError(thread, noDescriptorReason(shortage));
    }
    // A loop's construction gives its thread the event dispatcher, which stays with the thread.
    const QEventLoop loop;
}

std::string descriptorShortage(int count)
{
    std::vector<int> opened;
    std::string shortage;
    for (int index = 0; index < count; ++index) {
        const int descriptor = ::eventfd(0, EFD_CLOEXEC);
        if (descriptor < 0) {
            shortage = std::generic_category().message(errno);
            break;
        }
        opened.push_back(descriptor);
    }
    for (const int descriptor : opened) {
        ::close(descriptor);
    }
    return shortage;
}

} // namespace zel::threads
