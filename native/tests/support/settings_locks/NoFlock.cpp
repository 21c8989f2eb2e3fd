/*
 * Gives new runs of the test program another flock by setting LD_PRELOAD and ASAN_OPTIONS in this
 * process's environment for as long as an object lives. runInFreshProcessWith keeps such an object
 * around the run and has the run probe its flock before the body starts. flockByPosixRules answers
 * the same two variables as a list instead.
 */
#include "tests/support/settings_locks/NoFlock.h"

#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

std::string sanitizerOptionsAcceptingThePreload()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    // Options already set are kept: "a=1" becomes "a=1:verify_asan_link_order=0". Unset or empty
    // ones add no leading colon.
    return (options == nullptr || *options == '\0' ? std::string() : std::string(options) + ':')
        + "verify_asan_link_order=0";
}

// Whether an exclusive flock on a folder of its own is refused as a descriptor not open for writing.
bool folderFlockRefused()
{
    // mkdtemp replaces the X's in place, so this string then names the folder made.
    std::string name = std::filesystem::temp_directory_path() / "zel-flock-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        return false;
    }
    const int folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder can only be opened for reading. The kernel's flock grants an exclusive lock on it
    // all the same, while the POSIX rules answer EBADF. errno is read before close can change it.
    const bool refused = ::flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EBADF;
    ::close(folder);
    ::rmdir(name.c_str());
    return refused;
}

} // namespace

FlockPreloadedInNewRuns::FlockPreloadedInNewRuns(const std::string& library)
    : m_preload("LD_PRELOAD", library)
    , m_sanitizer("ASAN_OPTIONS", sanitizerOptionsAcceptingThePreload())
{
}

FlockRefusedInNewRuns::FlockRefusedInNewRuns()
    : FlockPreloadedInNewRuns(ZEL_NO_FLOCK_PRELOAD)
{
}

FlockByPosixRulesInNewRuns::FlockByPosixRulesInNewRuns()
    : FlockPreloadedInNewRuns(ZEL_POSIX_FLOCK_PRELOAD)
{
}

EnvironmentChanges flockByPosixRules()
{
    return {{"LD_PRELOAD", ZEL_POSIX_FLOCK_PRELOAD}, {"ASAN_OPTIONS", sanitizerOptionsAcceptingThePreload()}};
}

const std::vector<FlockRules>& allFlockRules()
{
    static const std::vector<FlockRules> rules{FlockRules::KernelsOwn, FlockRules::PosixLocks};
    return rules;
}

const char* nameOf(FlockRules rules)
{
    return rules == FlockRules::KernelsOwn ? "the kernel's own flock" : "flock by the rules of POSIX locks";
}

void runInFreshProcessWith(FlockRules rules, const std::function<void()>& body)
{
    // Declared out here so that the variables are still set when the new run starts.
    std::optional<FlockByPosixRulesInNewRuns> emulated;
    if (rules == FlockRules::PosixLocks) {
        emulated.emplace();
    }
    runInFreshProcess([rules, &body] {
        // A failed assertion leaves the lambda, so the body never runs under the wrong rules.
        ASSERT_EQ(folderFlockRefused(), rules == FlockRules::PosixLocks)
            << "the new run's flock is not " << nameOf(rules);
        body();
    });
}

} // namespace zel::test_support
