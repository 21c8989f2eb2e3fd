#include "zel/threads/ThreadStart.h"

#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/threads/QtThreadFailures.h"
#include "zel/threads/ThreadStartError.h"
#include "zel/threads/Threads.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QEventLoop>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <fmt/format.h>

#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace zel::threads {
namespace {

// Set on a Qt thread whose starts give it an alternate signal stack.
constexpr const char* alternateSignalStackProperty = "zelAlternateSignalStack";

// The system's reason when `count` more descriptors cannot be opened now, found by opening them.
std::string openingShortage(int count)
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

} // namespace

std::thread startThread(std::string_view name, std::function<void()> body)
{
    try {
        std::thread thread(error_handling::withAlternateSignalStack(std::move(body)));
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
    if (const std::string shortage = eventLoopShortage(); !shortage.empty()) {
        throw ThreadStartError(name, shortage);
    }
    giveAlternateSignalStackOnStart(thread);
    const QtThreadFailureWatch watch;
    thread.start(priority);
    // Qt reports a refused thread only in a message, and leaves the object as if never started.
    if (!thread.isRunning() && !thread.isFinished()) {
        throw ThreadStartError(name, watch.hasFailed() ? lastQtThreadFailure() : std::string("The system refused it."));
    }
}

void giveAlternateSignalStackOnStart(QThread& thread)
{
    // Emitted on the new thread before its run; connected first, this runs before any other
    // receiver there. Once per object, however often it is started.
    if (thread.property(alternateSignalStackProperty).toBool()) {
        return;
    }
    thread.setProperty(alternateSignalStackProperty, true);
    QObject::connect(
        &thread, &QThread::started, &thread, [] { (void)error_handling::giveThisThreadAnAlternateSignalStack(); },
        Qt::DirectConnection);
}

void checkThreadStart(std::string_view name, int descriptors)
{
    if (const std::string shortage = eventLoopShortage(descriptors); !shortage.empty()) {
        throw ThreadStartError(name, shortage);
    }
    startThread(name, [] {}).join();
}

void prepareEventLoop(std::string_view thread)
{
    if (QAbstractEventDispatcher::instance() != nullptr) {
        return;
    }
    if (const std::string shortage = eventLoopShortage(); !shortage.empty()) {
        throw ThreadStartError(thread, shortage);
    }
    // A loop's construction gives its thread the event dispatcher, which stays with the thread.
    const QEventLoop loop;
}

std::string descriptorShortage(int count)
{
    // Counted, not opened: a look that opened them would take, for its moment, what another
    // thread is about to open (the event loop of a thread just started, say).
    rlimit limit{};
    DIR* folder = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? ::opendir("/proc/self/fd") : nullptr;
    if (folder == nullptr) {
        if (errno == EMFILE || errno == ENFILE) {
            return std::generic_category().message(errno);
        }
        // Without the process's own list, as the system answers the opening of them.
        return openingShortage(count);
    }
    const int listing = ::dirfd(folder);
    rlim_t open = 0;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        // A new descriptor takes the lowest free number, so only those below the limit count.
        if (end != entry->d_name && *end == '\0' && descriptor != listing
            && (limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(descriptor) < limit.rlim_cur)) {
            ++open;
        }
    }
    ::closedir(folder);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < open + static_cast<rlim_t>(count)) {
        return std::generic_category().message(EMFILE);
    }
    return {};
}

std::string eventLoopShortage(int count)
{
    // An event loop that finds no descriptor for its wake-up ends the process (GLib's loop with a
    // trap, Qt's own with an abort), so the shortage is looked for before one is set up.
    const std::string shortage = descriptorShortage(count);
    return shortage.empty() ? shortage : fmt::format("No descriptor is left for its event loop: {}.", shortage);
}

} // namespace zel::threads
