/*
 * Checks that holders of a resource release it exactly once, whether by scope end, reset or move
 * assignment, and that a failed release is logged and not repeated. Descriptor tests use real
 * pipes and ask the kernel whether an end is still open. Tests of the general holder pass a
 * recording function instead, whose calls land in a list shared by the whole fixture class.
 */
#include "zel/service_library/UniqueHolder.h"

#include "zel/service_library/HandleDeleter.h"
#include "zel/service_library/ReleaseFunctionDeleter.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zel::service_library {
namespace {

// Asks for the descriptor's flags, which fails for a closed number. The kernel hands out freed
// numbers again, so a check after a close has to come before anything else is opened.
bool isOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1;
}

class HolderTest : public ::testing::Test {
protected:
    // The list is static and outlives each test, so it is emptied before the next one starts.
    HolderTest() { released.clear(); }

    // Both ends of a fresh pipe.
    static std::array<int, 2> makePipe()
    {
        std::array<int, 2> ends{};
        EXPECT_EQ(::pipe(ends.data()), 0);
        return ends;
    }

    static inline std::vector<int> released;
    // Static, since the deleter takes a plain function pointer that cannot carry a fixture object.
    // The value 13 is the one whose release fails; the others report 0 for success.
    static int recordRelease(int value) noexcept
    {
        released.push_back(value);
        return value == 13 ? ENOMEM : 0;
    }

    test_support::DefaultLoggerCapture capture;
};

TEST_F(HolderTest, handleDeleterClosesOnceAndEmptiesTheField)
{
    const auto [readEnd, writeEnd] = makePipe();
    int field = readEnd;
    HandleDeleter{}(field);
    EXPECT_EQ(field, HandleDeleter::emptyValue);
    EXPECT_FALSE(isOpen(readEnd));
    // The field is already empty here. A second close of the old number would fail and leave a
    // line in the log, which is checked below.
    HandleDeleter{}(field);
    ::close(writeEnd);
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(HolderTest, handleDeleterLeavesNegativeValuesAlone)
{
    for (int field : {-1, -7}) {
        const int before = field;
        HandleDeleter{}(field);
        // A negative value is not rewritten to the empty one either: -7 stays -7.
        EXPECT_EQ(field, before);
    }
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(HolderTest, handleDeleterLogsAFailedCloseWithTheErrorCode)
{
    const auto [readEnd, writeEnd] = makePipe();
    ::close(writeEnd);
    ::close(readEnd);
    // The number now names a closed descriptor, so closing it fails with EBADF. The field is
    // emptied all the same, which rules out a second attempt.
    int field = readEnd;
    HandleDeleter{}(field);
    EXPECT_EQ(field, HandleDeleter::emptyValue);
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_ERROR);
    EXPECT_TRUE(capture.contains("Failed to close handle: error " + std::to_string(EBADF) + "."));
}

TEST_F(HolderTest, aDescriptorHolderClosesWhenItEndsAndNotWhenMovedFrom)
{
    const auto [readEnd, writeEnd] = makePipe();
    {
        FileDescriptor first(readEnd);
        FileDescriptor second(std::move(first));
        EXPECT_EQ(first.get(), HandleDeleter::emptyValue);
        EXPECT_EQ(second.get(), readEnd);
        EXPECT_TRUE(isOpen(readEnd));
    }
    EXPECT_FALSE(isOpen(readEnd));
    {
        FileDescriptor holder(writeEnd);
        // Giving up the descriptor leaves the holder empty, so the end of the scope does not close
        // it.
        const int given = holder.release();
        EXPECT_EQ(given, writeEnd);
    }
    EXPECT_TRUE(isOpen(writeEnd));
    FileDescriptor holder(writeEnd);
    holder.reset(-1);
    EXPECT_FALSE(isOpen(writeEnd));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(HolderTest, aMoveAssignmentReleasesTheValueItReplaces)
{
    const auto [readEnd, writeEnd] = makePipe();
    FileDescriptor target(readEnd);
    // The old read end is closed by the assignment. The temporary hands over the write end and
    // closes nothing when it ends.
    target = FileDescriptor(writeEnd);
    EXPECT_FALSE(isOpen(readEnd));
    EXPECT_TRUE(isOpen(writeEnd));
}

TEST_F(HolderTest, aReleasingHolderReleasesEachValueOnceAndNeverTheEmptyOne)
{
    const ReleaseFunctionDeleter<int> deleter{"test block", 0, &recordRelease};
    {
        ReleasingHolder<int> empty(0, deleter);
        ReleasingHolder<int> first(5, deleter);
        ReleasingHolder<int> moved(std::move(first));
        // Releases 5 at once, and 6 follows when the scope ends. The moved-from holder and the one
        // made with the empty value 0 add nothing, which gives 5, 6.
        moved.reset(6);
    }
    EXPECT_EQ(released, (std::vector<int>{5, 6}));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(HolderTest, aReleasingHolderLogsAFailedReleaseAndDoesNotRetry)
{
    {
        ReleasingHolder<int> holder(13, ReleaseFunctionDeleter<int>{"test block", 0, &recordRelease});
    }
    EXPECT_EQ(released, std::vector<int>{13});
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_TRUE(capture.contains("Failed to release test block: error " + std::to_string(ENOMEM) + "."));
}

} // namespace
} // namespace zel::service_library
