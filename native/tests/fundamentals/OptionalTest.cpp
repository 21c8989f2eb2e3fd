/*
 * Checks the value semantics of Optional: when it constructs, copies, moves and destroys what it
 * holds, and what it throws when it is empty. Counted keeps shared static counters of live
 * instances, and the OptionalTest fixture resets them before each test and demands zero live
 * instances afterwards. The tests can therefore check lifetimes by number as well as contents by
 * value. Strings, integers and unique_ptr cover the cases where counting is not needed.
 */
#include "zel/fundamentals/optional/Optional.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zel::fundamentals {
namespace {

// Counts the live instances and how each came to be, to show that Optional constructs and
// destroys its value exactly when it should.
struct Counted {
    // These counters are shared by all instances and outlive a single test, so a test that uses
    // Counted needs the fixture's reset to start from zero.
    static inline int live = 0;
    static inline int copies = 0;
    static inline int moves = 0;

    explicit Counted(int number)
        : value(number)
    {
        ++live;
    }
    Counted(const Counted& other)
        : value(other.value)
    {
        ++live;
        ++copies;
    }
    Counted(Counted&& other) noexcept
        : value(other.value)
    {
        ++live;
        ++moves;
    }
    // Assignment neither creates nor ends an instance, so the defaulted operators leave the
    // counters alone and copy only the number.
    Counted& operator=(const Counted& other) = default;
    Counted& operator=(Counted&& other) noexcept = default;
    ~Counted() { --live; }

    int value;
};

// The fixture's destructor runs after the test body's locals are gone. A positive count then means
// a value that was never destroyed, and a negative one a value destroyed more than once.
class OptionalTest : public ::testing::Test {
protected:
    OptionalTest() { Counted::live = Counted::copies = Counted::moves = 0; }
    ~OptionalTest() override { EXPECT_EQ(Counted::live, 0) << "a value was leaked or destroyed twice"; }
};

TEST_F(OptionalTest, aDefaultOptionalIsEmptyAndConstructsNothing)
{
    const Optional<Counted> empty;
    EXPECT_FALSE(empty.hasValue());
    EXPECT_EQ(Counted::live, 0);
    EXPECT_THROW((void)empty.value(), BadOptionalAccess);
}

TEST_F(OptionalTest, valueOnAnEmptyOptionalThrowsWithItsMessage)
{
    const Optional<std::string> empty;
    try {
        (void)empty.value();
        FAIL() << "expected BadOptionalAccess";
    } catch (const BadOptionalAccess& error) {
        EXPECT_EQ(error.message(), "Optional has no value.");
    }
}

TEST_F(OptionalTest, copyingCopiesTheFlagAndTheValue)
{
    // The temporary Counted dies at the end of this statement, so the count of 2 below is made up
    // of just the values inside the two optionals.
    Optional<Counted> original{Counted{7}};
    Optional<Counted> copy{original};
    EXPECT_EQ(copy.value().value, 7);
    EXPECT_EQ(original.value().value, 7);
    EXPECT_EQ(Counted::live, 2);

    Optional<Counted> empty;
    copy = empty; // assigning an empty one destroys the held value
    EXPECT_FALSE(copy.hasValue());
    EXPECT_EQ(Counted::live, 1);

    empty = original; // assigning into an empty one constructs a value
    EXPECT_EQ(empty.value().value, 7);
    EXPECT_EQ(Counted::live, 2);

    // Self-assignment must not destroy the value before reading it. The live count stays at 2, for
    // this object and the original.
    empty = empty;
    EXPECT_EQ(empty.value().value, 7);
    EXPECT_EQ(Counted::live, 2);
}

TEST_F(OptionalTest, movingEmptiesTheSource)
{
    Optional<Counted> source{Counted{3}};
    // The baseline is taken after the source is built, so copies made while filling it do not
    // count against the move.
    const int copiesBefore = Counted::copies;
    Optional<Counted> target{std::move(source)};
    EXPECT_FALSE(source.hasValue()); // NOLINT(bugprone-use-after-move): the behaviour under test
    EXPECT_EQ(target.value().value, 3);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(Counted::copies, copiesBefore);

    Optional<Counted> assigned{Counted{9}};
    // The target already holds 9, which has to be replaced without leaving an extra instance: the
    // count stays at 1 and the source is empty again.
    assigned = std::move(target);
    EXPECT_FALSE(target.hasValue());
    EXPECT_EQ(assigned.value().value, 3);
    EXPECT_EQ(Counted::live, 1);

    Optional<Counted> fromEmpty{std::move(target)};
    EXPECT_FALSE(fromEmpty.hasValue());
    assigned = std::move(fromEmpty); // moving an empty one in empties the target
    EXPECT_FALSE(assigned.hasValue());
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(OptionalTest, aMovedFromStringOptionalThrowsOnAccess)
{
    // A moved-from std::string is still a valid object, so the access below throws only if the
    // move also cleared the source's flag.
    Optional<std::string> source{std::string(100, 'x')};
    const Optional<std::string> target = std::move(source);
    EXPECT_EQ(target.value(), std::string(100, 'x'));
    EXPECT_THROW((void)source.value(), BadOptionalAccess); // NOLINT(bugprone-use-after-move)
}

TEST_F(OptionalTest, resetDestroysTheValueOnce)
{
    Optional<Counted> held{Counted{1}};
    held.reset();
    EXPECT_FALSE(held.hasValue());
    EXPECT_EQ(Counted::live, 0);
    // A second reset finds no value and must not run the destructor again, which would take the
    // count to -1.
    held.reset();
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(OptionalTest, aPointerGivesACopyOfThePointeeOrNothing)
{
    const Counted pointee{5};
    // The value is copied, so two instances are alive: the pointee and the one inside the
    // optional.
    const Optional<Counted> fromPointer{&pointee};
    EXPECT_EQ(fromPointer.value().value, 5);
    EXPECT_EQ(Counted::live, 2);

    // The cast gives the null the same pointer type as above, so the pointer constructor is the
    // one under test.
    const Optional<Counted> fromNull{static_cast<const Counted*>(nullptr)};
    EXPECT_FALSE(fromNull.hasValue());
}

TEST_F(OptionalTest, holdsMoveOnlyValues)
{
    Optional<std::unique_ptr<int>> source{std::make_unique<int>(4)};
    Optional<std::unique_ptr<int>> target{std::move(source)};
    EXPECT_FALSE(source.hasValue()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(*target.value(), 4);
    // Calling value() on an rvalue lets the unique_ptr be moved out; a copy would not compile.
    const std::unique_ptr<int> taken = std::move(target).value();
    EXPECT_EQ(*taken, 4);
}

TEST_F(OptionalTest, equalityComparesFlagsThenValues)
{
    EXPECT_EQ(Optional<int>{}, Optional<int>{});
    EXPECT_EQ(Optional<int>{2}, Optional<int>{2});
    EXPECT_NE(Optional<int>{2}, Optional<int>{3});
    // An empty optional differs from one holding 0, so the flag has to take part in the
    // comparison.
    EXPECT_NE(Optional<int>{}, Optional<int>{0});
}

} // namespace
} // namespace zel::fundamentals
