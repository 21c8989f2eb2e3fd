#include "zel/fundamentals/DescriptorLimit.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zel::fundamentals {
namespace {

rlimit descriptorLimit()
{
    rlimit limit{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit;
}

// As a caller may start the programs: a soft limit below the hard one. Answers it.
rlim_t lowerSoftDescriptorLimit()
{
    rlimit limit = descriptorLimit();
    limit.rlim_cur = test_support::softDescriptorLimitBelowTheHardOne();
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit.rlim_cur;
}

// Makes the system refuse every change of a resource limit to the calling thread, as it refuses one
// it does not allow: prlimit64 with a new limit, and setrlimit, fail with EPERM. Reading stays.
bool refuseLimitChanges()
{
    constexpr auto newLimitLow = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t));
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_setrlimit, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 5),
        // prlimit64 with no new limit only reads.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, newLimitLow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, newLimitLow + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// The first raise keeps the soft limit it found, which a child gets back; a later one finds the
// raised limit and keeps nothing.
TEST(DescriptorLimitTest, aSoftLimitBelowTheHardOneIsRaisedAndChildrenGetItBack)
{
    test_support::runInFreshProcess([] {
        const rlim_t started = lowerSoftDescriptorLimit();
        const rlim_t hard = descriptorLimit().rlim_max;

        EXPECT_FALSE(raiseDescriptorLimit());
        EXPECT_EQ(descriptorLimit().rlim_cur, hard);
        restoreStartDescriptorLimit();
        EXPECT_EQ(descriptorLimit().rlim_cur, started);

        EXPECT_FALSE(raiseDescriptorLimit());
        EXPECT_FALSE(raiseDescriptorLimit());
        EXPECT_EQ(descriptorLimit().rlim_cur, hard);
        restoreStartDescriptorLimit();
        EXPECT_EQ(descriptorLimit().rlim_cur, started);
        EXPECT_EQ(descriptorLimit().rlim_max, hard);
    });
}

TEST(DescriptorLimitTest, aRefusedRaiseLeavesTheLimitsAndIsSaid)
{
    test_support::runInFreshProcess([] {
        const rlimit before{lowerSoftDescriptorLimit(), descriptorLimit().rlim_max};
        ASSERT_TRUE(refuseLimitChanges());
        const std::error_code refusal = raiseDescriptorLimit();

        EXPECT_EQ(refusal, std::error_code(EPERM, std::generic_category()));
        EXPECT_EQ(descriptorLimit().rlim_cur, before.rlim_cur);
        EXPECT_EQ(descriptorLimit().rlim_max, before.rlim_max);
        const test_support::DefaultLoggerCapture log;
        logRefusedDescriptorLimitRaise(refusal);
        EXPECT_EQ(log.lines(),
            std::vector<std::string>{"The limit on open descriptors could not be raised. Operation not permitted"});
        logRefusedDescriptorLimitRaise({});
        EXPECT_EQ(log.lines().size(), 1U);
    });
}

} // namespace
} // namespace zel::fundamentals
