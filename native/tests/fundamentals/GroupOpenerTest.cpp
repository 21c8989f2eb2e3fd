/*
 * Checks that a GroupOpener keeps a QSettings group open for exactly its own scope, also when an
 * exception ends that scope. Openers nest: each one adds its group below the one already open, and
 * destruction in reverse order closes the innermost first. Opening and closing are logged.
 */
#include "zel/fundamentals/GroupOpener.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::fundamentals {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::TemporaryFolder;

TEST(GroupOpener, opensTheGroupForTheScopeAndClosesItAfterwards)
{
    const TemporaryFolder folder;
    QSettings settings(QString::fromStdString(folder.filePath("settings.ini")), QSettings::IniFormat);
    // Declared outside the inner scope so that it still captures the lines logged while the
    // openers are destroyed.
    DefaultLoggerCapture capture;
    {
        const GroupOpener outer(QStringLiteral("accounts"), settings);
        const GroupOpener inner(QString::fromUtf8("gr\u00fcn"), settings);
        EXPECT_EQ(settings.group(), QString::fromUtf8("accounts/gr\u00fcn"));
        // Written while both groups are open, so the key lands under both names and is read back
        // below by its full path.
        settings.setValue(QStringLiteral("key"), 1);
    }
    EXPECT_EQ(settings.group(), QString());
    EXPECT_EQ(settings.value(QString::fromUtf8("accounts/gr\u00fcn/key")).toInt(), 1);
    const auto lines = capture.texts();
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_TRUE(lines[0].ends_with("Opening Group: accounts"));
    EXPECT_TRUE(lines[1].ends_with("Opening Group: gr\u00fcn"));
    EXPECT_TRUE(lines[2].ends_with("Executing 'Closing Group: gr\u00fcn'."));
    EXPECT_TRUE(lines[3].ends_with("Executing 'Closing Group: accounts'."));
}

TEST(GroupOpener, closesTheGroupWhenTheScopeEndsByAnException)
{
    const TemporaryFolder folder;
    QSettings settings(QString::fromStdString(folder.filePath("settings.ini")), QSettings::IniFormat);
    try {
        const GroupOpener opener(QStringLiteral("launcher"), settings);
        // Unwinding destroys the opener before the handler runs, so the group is closed by then.
        throw std::runtime_error("read failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(settings.group(), QString());
}

} // namespace
} // namespace zel::fundamentals
