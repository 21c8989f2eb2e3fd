/*
 * Brings the calling process to its thread or descriptor limit, and counts tasks through /proc.
 * For threads, the process gets a limit derived from its present thread count and then moves to a
 * user id that should own nothing else. For descriptors, the limit is lowered close to those in
 * use and the rest are filled with eventfds, which giveBack closes again.
 */
#include "tests/support/common/Shortages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <grp.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::test_support {

namespace fs = std::filesystem;

namespace {

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

} // namespace

unsigned freshUserId(unsigned slot)
{
    // Far above the ids that user databases hand out, and apart for two test processes at once:
    // a slot's ids lie beyond every id of a lower slot, whatever the process id (at most 2^22).
    constexpr unsigned base = 3'000'000;
    constexpr unsigned processIds = 1U << 22U;
    // With process id 1234, slot 0 gives 3001234 and slot 1 gives 7195538, which is 4194304
    // higher.
    return base + slot * processIds + static_cast<unsigned>(::getpid());
}

std::size_t tasksOfUser(unsigned user)
{
    std::size_t count = 0;
    for (const auto& process : fs::directory_iterator("/proc")) {
        const std::string name = process.path().filename().string();
        // Only the folders named by a number are processes; others in /proc, such as "self", are
        // skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        // A process may end between the listing and this step; with an error code its folder then
        // yields no tasks instead of throwing.
        std::error_code gone;
        for (const auto& task : fs::directory_iterator(process.path() / "task", gone)) {
            struct stat status { };
            // A task's folder belongs to its real user id, which the limit counts.
            if (::stat(task.path().c_str(), &status) == 0 && status.st_uid == user) {
                ++count;
            }
        }
    }
    return count;
}

bool allowOnlyFurtherThreads(std::size_t spare)
{
    if (::geteuid() != 0) {
        return false;
    }
    // Counted before the user changes: 3 threads and a spare of 2 give a limit of 5.
    const auto allowed = static_cast<rlim_t>(threadsOfThisProcess() + spare);
    const rlimit limit{allowed, allowed};
    const auto user = static_cast<uid_t>(freshUserId());
    // The order matters: setuid gives up root, which setgroups and setgid still need. The hard
    // limit is set too, so the new user cannot raise it again.
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(user) != 0
        || ::setuid(user) != 0) {
        throw std::runtime_error("The process limit could not be set up.");
    }
    return true;
}

DescriptorExhaustion::DescriptorExhaustion()
{
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++open;
    }
    constexpr rlim_t headroom = 8;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The count includes the descriptor that the listing itself had open. The minimum keeps the
    // soft limit from passing the hard one, which setrlimit would refuse.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, open + headroom);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("The descriptor limit could not be lowered.");
    }
    // Takes descriptors until eventfd fails.
    for (int descriptor = ::eventfd(0, EFD_CLOEXEC); descriptor >= 0; descriptor = ::eventfd(0, EFD_CLOEXEC)) {
        m_taken.push_back(descriptor);
    }
}

DescriptorExhaustion::~DescriptorExhaustion()
{
    giveBack(m_taken.size());
}

void DescriptorExhaustion::giveBack(std::size_t count)
{
    // Closes the latest taken first; a count above the number held gives back all of them.
    for (; count > 0 && !m_taken.empty(); --count) {
        ::close(m_taken.back());
        m_taken.pop_back();
    }
}

} // namespace zel::test_support
