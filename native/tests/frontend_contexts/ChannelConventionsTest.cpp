/*
 * These tests fix how values cross between C++ and the page: when a change is worth a
 * notification, how a missing value looks, and what becomes of failures caused by page input.
 * storeIfChanged updates a stored value and tells whether the page would notice, toPageValue turns
 * an optional into a variant, and handlePageInput runs an action and passes the text of a failure
 * to a callback instead of letting it escape.
 */
#include "zel/frontend_contexts/ChannelConventions.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zel::frontend_contexts {
namespace {

using fundamentals::Optional;

TEST(ChannelConventions, aVariantIsStoredAndNotifiedOnlyWhenThePageWouldSeeADifference)
{
    struct Case {
        QVariant stored;
        QVariant next;
        bool changes;
    };
    // An invalid variant and an empty text count as different in both directions. So do the int 1
    // and the double 1.0, although they are equal as numbers, because the type counts too.
    const std::vector<Case> cases{
        {QVariant(), QVariant(), false},
        {QVariant(), QVariant(QString()), true},
        {QVariant(QString("")), QVariant(), true},
        {QVariant(QString("a")), QVariant(QString("a")), false},
        {QVariant(QString("a")), QVariant(QString("b")), true},
        {QVariant(1), QVariant(1), false},
        {QVariant(1), QVariant(1.0), true},
        {QVariant(QStringList{"a"}), QVariant(QStringList{"a"}), false},
        {QVariant(QVariantMap{{"k", 1}}), QVariant(QVariantMap{{"k", 2}}), true},
    };
    for (const Case& c : cases) {
        QVariant stored = c.stored;
        EXPECT_EQ(storeIfChanged(stored, c.next), c.changes) << c.stored.toString().toStdString();
        // This holds for both outcomes: after a change the new value is stored, and without one
        // the old value was already the same to the page.
        EXPECT_TRUE(isSamePageValue(stored, c.next));
    }
}

TEST(ChannelConventions, plainValuesCompareByEquality)
{
    bool active = false;
    EXPECT_FALSE(storeIfChanged(active, false));
    EXPECT_TRUE(storeIfChanged(active, true));
    EXPECT_TRUE(active);
    QString text;
    // A fresh QString is null, and so is the one passed in, so nothing changes.
    EXPECT_FALSE(storeIfChanged(text, QString()));
    EXPECT_TRUE(storeIfChanged(text, QString("en-US")));
    EXPECT_EQ(text, "en-US");
}

TEST(ChannelConventions, aMissingValueReachesThePageAsNullNeverAsEmptyText)
{
    EXPECT_FALSE(toPageValue(Optional<std::string>()).isValid());
    EXPECT_FALSE(toPageValue(Optional<QString>()).isValid());
    // The optional holds a value here, an empty text, which must arrive as a valid string variant
    // and so stay distinct from the missing one.
    const QVariant empty = toPageValue(Optional<std::string>(std::string()));
    ASSERT_TRUE(empty.isValid());
    EXPECT_EQ(empty.userType(), QMetaType::QString);
    EXPECT_EQ(empty.toString(), "");
    // The bytes c3 bc and c3 9f are the UTF-8 forms of "ü" and "ß", so the std::string has to be
    // decoded as UTF-8.
    EXPECT_EQ(
        toPageValue(Optional<std::string>(std::string("Gr\xc3\xbc\xc3\x9f"))).toString(), QString::fromUtf8("Grüß"));
    // The second argument converts the value before it is wrapped: 7 becomes 14.
    EXPECT_EQ(toPageValue(Optional<int>(7), [](int value) { return value * 2; }).toInt(), 14);
}

TEST(ChannelConventions, pageInputFailuresBecomeLoggedTextsNotExceptions)
{
    std::vector<std::string> failures;
    const auto record = [&failures](const std::string& text) { failures.push_back(text); };
    handlePageInput([] { (void)fundamentals::SupportedPlatform(""); }, record);
    handlePageInput([] { throw std::runtime_error("plain"); }, record);
    // An int is no std::exception and carries no text, so the fixed "Unknown error" stands in for
    // it.
    handlePageInput([] { throw 42; }, record);
    bool ran = false;
    handlePageInput([&ran] { ran = true; }, record);
    EXPECT_TRUE(ran);
    // Exactly three entries in the order of the calls: the fourth action succeeds and records
    // nothing.
    EXPECT_EQ(
        failures, (std::vector<std::string>{"Supported platform value cannot be empty", "plain", "Unknown error"}));
}

} // namespace
} // namespace zel::frontend_contexts
