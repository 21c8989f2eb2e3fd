/*
 * Checks that generated UUIDs have the random form and do not repeat.
 */
#include "zel/fundamentals/Uuid.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <gtest/gtest.h>

namespace zel::fundamentals {
namespace {

TEST(GenerateUuid, isAFreshBracelessUuidEachTime)
{
    // The 4 marks version 4, and the fourth group starts with 8, 9, a or b, the standard variant.
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int call = 0; call < 100; ++call) {
        const QString uuid = generateUuid();
        EXPECT_TRUE(form.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
    }
    // The set drops duplicates, so 100 entries mean 100 different values.
    EXPECT_EQ(seen.size(), 100);
}

} // namespace
} // namespace zel::fundamentals
