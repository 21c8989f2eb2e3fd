/*
 * Stores values with the platform's registry key class and reads them back through
 * WindowsRegistry, so both sides must agree on where a key lives and how a value is kept. The
 * fixture's constructor writes the keys before each test. The reading side is const throughout:
 * entering and leaving a group moves the position of a const object, and each beginGroup needs its
 * endGroup before a sibling key can be entered.
 */
#include "zel/operating_system/WindowsRegistry.h"

#include "platform/registry/RegistryKey.h"

#include "tests/support/common/IsolatedFolderRoots.h"

#include <gtest/gtest.h>

namespace zel::operating_system {
namespace {

using test_support::IsolatedFolderRoots;

const QString driverClassKey = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}");

// Two display adapters under the class key, in hives of the test's own.
class WindowsRegistryTest : public ::testing::Test {
protected:
    WindowsRegistryTest()
    {
        // The member roots is already constructed when this body runs, so the key is written below
        // the isolated folders.
        platform::registry::RegistryKey key(driverClassKey);
        key.beginGroup("0000");
        key.setValue("DriverDesc", QStringLiteral("Vendor Graphics 1"));
        key.setValue("DriverVersion", QStringLiteral("31.0.15.3713"));
        key.endGroup();
        key.beginGroup("0001");
        key.setValue("DriverDesc", QStringLiteral("Vendor Graphics 2"));
        // The length is given because of the zero byte in the middle; without it the text would
        // end after the first byte.
        key.setValue("Blob", QByteArray("\x01\x00\xff", 3));
        key.endGroup();
    }

    IsolatedFolderRoots roots;
};

// Reads the way registry-driven code does: through the interface only.
QStringList driverDescriptions(const Registry& registry)
{
    QStringList descriptions;
    for (const QString& subkey : registry.childGroups()) {
        registry.beginGroup(subkey);
        if (registry.contains("DriverDesc")) {
            descriptions.append(registry.value("DriverDesc").toString());
        }
        // Without this step the next pass would look for "0001" below "0000" and find no
        // description.
        registry.endGroup();
    }
    // Makes the result independent of the order in which the subkeys are listed.
    descriptions.sort();
    return descriptions;
}

TEST_F(WindowsRegistryTest, readsSubKeysAndValuesThroughTheInterface)
{
    const WindowsRegistry registry(driverClassKey);
    EXPECT_EQ(driverDescriptions(registry), QStringList({"Vendor Graphics 1", "Vendor Graphics 2"}));
    EXPECT_EQ(registry.status(), QSettings::NoError);

    registry.beginGroup("0000");
    EXPECT_EQ(registry.value("DriverVersion").toString(), "31.0.15.3713");
    EXPECT_FALSE(registry.contains("RadeonSoftwareVersion"));
    // A missing value reads as an invalid QVariant, which tells it apart from one stored as empty.
    EXPECT_FALSE(registry.value("RadeonSoftwareVersion").isValid());
    EXPECT_EQ(registry.value("RadeonSoftwareVersion", QStringLiteral("none")).toString(), "none");
    registry.endGroup();

    registry.beginGroup("0001");
    const QVariant blob = registry.value("Blob");
    // The stored type is checked too, since toByteArray would also convert a string.
    EXPECT_EQ(blob.userType(), QMetaType::QByteArray);
    EXPECT_EQ(blob.toByteArray(), QByteArray("\x01\x00\xff", 3));
}

TEST_F(WindowsRegistryTest, aMissingKeyReadsAsDefaults)
{
    const WindowsRegistry registry(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\NIV.com\\VessaClient"));
    EXPECT_TRUE(registry.childGroups().isEmpty());
    EXPECT_FALSE(registry.contains("clientExecutable"));
    EXPECT_EQ(registry.value("clientExecutable", QStringLiteral("fallback")).toString(), "fallback");
    // A missing key is no error as long as its root has a hive. The test below shows the other
    // case, where the status is AccessError but defaults still come back.
    EXPECT_EQ(registry.status(), QSettings::NoError);
}

TEST_F(WindowsRegistryTest, aRootWithoutAHiveReportsAnAccessError)
{
    const WindowsRegistry registry(QStringLiteral("HKEY_USERS\\S-1-5-18"));
    EXPECT_EQ(registry.status(), QSettings::AccessError);
    EXPECT_EQ(registry.value("anything", 3).toInt(), 3);
}

} // namespace
} // namespace zel::operating_system
