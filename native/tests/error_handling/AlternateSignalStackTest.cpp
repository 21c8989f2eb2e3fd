#include "zel/error_handling/AlternateSignalStack.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace zel::error_handling {
namespace {

// What sigaltstack says of the calling thread's alternate signal stack.
stack_t currentAlternateStack()
{
    stack_t current{};
    EXPECT_EQ(::sigaltstack(nullptr, &current), 0) << errno;
    return current;
}

// Whether the page holding the address is mapped.
bool isMapped(const void* address)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    return ::mincore(start, page, &resident) == 0;
}

// The permissions ("rw-p", "---p") of the mapping that holds the address, as /proc/self/maps has
// them; empty where none does.
std::string permissionsAt(const void* address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string permissions;
        fields >> std::hex >> start >> dash >> end >> permissions;
        if (start <= wanted && wanted < end) {
            return permissions;
        }
    }
    return {};
}

// A thread that had one of its own (as a sanitizer gives each thread) gets ours in its place, once,
// however often it asks; the page below it is a guard, and the thread's end frees it.
TEST(AlternateSignalStackTest, aThreadGetsOneStackOfTheGivenSizeAboveAGuardPageWhichItsEndFrees)
{
    void* given = nullptr;
    std::thread([&given] {
        static std::array<char, 64 * 1024> earlier{};
        stack_t before{};
        before.ss_sp = earlier.data();
        before.ss_size = earlier.size();
        ASSERT_EQ(::sigaltstack(&before, nullptr), 0) << errno;
        EXPECT_FALSE(hasAlternateSignalStack());

        EXPECT_TRUE(giveThisThreadAnAlternateSignalStack());
        const stack_t ours = currentAlternateStack();
        EXPECT_TRUE(hasAlternateSignalStack());
        EXPECT_NE(ours.ss_sp, earlier.data());
        EXPECT_EQ(ours.ss_size, alternateSignalStackSize);
        EXPECT_EQ(ours.ss_flags & SS_DISABLE, 0);
        EXPECT_TRUE(giveThisThreadAnAlternateSignalStack());
        EXPECT_EQ(currentAlternateStack().ss_sp, ours.ss_sp);

        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        auto* const guard = static_cast<char*>(ours.ss_sp) - page;
        EXPECT_EQ(permissionsAt(guard), "---p");
        EXPECT_EQ(permissionsAt(ours.ss_sp), "rw-p");
        given = ours.ss_sp;
    }).join();
    ASSERT_NE(given, nullptr);
    EXPECT_FALSE(isMapped(given));
}

// The body of a new thread runs with one; the thread that starts it has none for it.
TEST(AlternateSignalStackTest, aBodyWrappedForANewThreadRunsWithOne)
{
    bool had = false;
    std::thread(withAlternateSignalStack([&had] { had = hasAlternateSignalStack(); })).join();
    EXPECT_TRUE(had);
}

} // namespace
} // namespace zel::error_handling
