#include "zel/authentication/NivRefreshToken.h"
#include "zel/authentication/ZelRefreshToken.h"

#include "platform/data_protection/DataProtection.h"
#include "platform/registry/RegistryHives.h"
#include "platform/registry/RegistryKey.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/LogLines.h"

#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace zel::authentication {
namespace {

using internals::ZelRefreshToken;
using legacy::internals::NivRefreshToken;
using platform::registry::RegistryKey;

const QString zelKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Varnholt Zel\\ZELlauncher");
const QString nivKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\NIV.com\\Vessa");
const std::string storedToken = "eyJhbGciOiJSUzI1NiJ9.refresh-token.signature";

QVariant storedValue(const QString& keyPath, const QString& name)
{
    const RegistryKey key(keyPath);
    return key.value(name);
}

void storeValue(const QString& keyPath, const QString& name, const QVariant& value)
{
    RegistryKey key(keyPath);
    ASSERT_TRUE(key.setValue(name, value));
}

// A fresh user profile per test: empty hives, no data-protection key.
class RefreshTokenTest : public ::testing::Test {
protected:
    [[nodiscard]] std::vector<std::string> lines() const { return test_support::logLines(log); }

    test_support::IsolatedFolderRoots roots;
    test_support::DefaultLoggerCapture log;
};

TEST_F(RefreshTokenTest, aFreshProfileHasNoToken)
{
    ZelRefreshToken store;
    EXPECT_FALSE(store.load().hasValue());
    EXPECT_FALSE(store.hasValue());
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().front(),
        "Unable to load the ZELlauncher refresh token from the registry. Reason: Cannot get size of string value: "
        "RegGetValueW failed. No such value.");
}

TEST_F(RefreshTokenTest, theLaunchersTokenIsStoredProtectedInAnOwnerOnlyHive)
{
    ZelRefreshToken store;
    ASSERT_TRUE(store.save(storedToken));

    const QVariant stored = storedValue(zelKey, "refresh_token");
    EXPECT_EQ(stored.userType(), QMetaType::QByteArray);
    EXPECT_FALSE(stored.toByteArray().contains(QByteArray::fromStdString(storedToken)));
    EXPECT_EQ(ZelRefreshToken().load().value(), storedToken);
    EXPECT_TRUE(store.hasValue());

    struct stat status { };
    ASSERT_EQ(::stat(platform::registry::hiveFile("HKCU").toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    for (const std::string& line : lines()) {
        EXPECT_EQ(line.find("refresh-token.signature"), std::string::npos) << line;
    }
}

TEST_F(RefreshTokenTest, anEarlierVersionsTextTokenIsLoadedAndSealedInItsPlace)
{
    storeValue(zelKey, "refresh_token", QString::fromStdString(storedToken));

    EXPECT_EQ(ZelRefreshToken().load().value(), storedToken);

    const QVariant stored = storedValue(zelKey, "refresh_token");
    EXPECT_EQ(stored.userType(), QMetaType::QByteArray);
    EXPECT_FALSE(stored.toByteArray().contains(QByteArray::fromStdString(storedToken)));
    EXPECT_EQ(ZelRefreshToken().load().value(), storedToken);
}

TEST_F(RefreshTokenTest, theLegacyTokenKeepsTheTextFormOfItsSharedKey)
{
    NivRefreshToken store;
    ASSERT_TRUE(store.save(storedToken));
    const QVariant stored = storedValue(nivKey, "refreshToken");
    EXPECT_EQ(stored.userType(), QMetaType::QString);
    EXPECT_EQ(stored.toString().toStdString(), storedToken);
    EXPECT_EQ(store.load().value(), storedToken);

    // Binary data is not what that key holds.
    storeValue(nivKey, "refreshToken", QByteArray("binary"));
    EXPECT_FALSE(store.load().hasValue());
    EXPECT_EQ(lines().back(),
        "Unable to load the NIV Vessa refresh token from the registry. Reason: Cannot get size of string value: "
        "RegGetValueW failed. The value is not text.");
}

TEST_F(RefreshTokenTest, anEmptyTextIsNoToken)
{
    storeValue(zelKey, "refresh_token", QString(""));
    storeValue(nivKey, "refreshToken", QString(""));
    EXPECT_FALSE(ZelRefreshToken().hasValue());
    EXPECT_FALSE(NivRefreshToken().hasValue());
}

TEST_F(RefreshTokenTest, aValueThatDoesNotOpenIsNoToken)
{
    ZelRefreshToken store;
    ASSERT_TRUE(store.save(storedToken));

    // Altered in the hive.
    QByteArray altered = storedValue(zelKey, "refresh_token").toByteArray();
    altered[20] = static_cast<char>(altered[20] ^ 0x40);
    storeValue(zelKey, "refresh_token", altered);
    EXPECT_FALSE(store.load().hasValue());
    EXPECT_EQ(lines().back(),
        "Unable to load the ZELlauncher refresh token from the registry. Reason: Opening the protected value failed. "
        "The protected data was altered or sealed with another key.");

    // Sealed with another user's key.
    ASSERT_TRUE(store.save(storedToken));
    ASSERT_EQ(std::remove(platform::data_protection::keyFilePath().c_str()), 0);
    ASSERT_TRUE(platform::data_protection::protect("new key").succeeded);
    EXPECT_FALSE(store.load().hasValue());
    // A new save works with the new key.
    ASSERT_TRUE(store.save(storedToken));
    EXPECT_EQ(store.load().value(), storedToken);
}

TEST_F(RefreshTokenTest, removingAMissingTokenFailsWithItsErrorLine)
{
    ZelRefreshToken store;
    EXPECT_FALSE(store.remove());
    EXPECT_EQ(lines().back(),
        "Removing the ZELlauncher refresh token failed. Reason: RegDeleteValueW failed. No such value.");

    ASSERT_TRUE(store.save(storedToken));
    EXPECT_TRUE(store.remove());
    EXPECT_FALSE(store.hasValue());
    EXPECT_FALSE(RegistryKey(zelKey).contains("refresh_token"));

    NivRefreshToken legacyStore;
    ASSERT_TRUE(legacyStore.save(storedToken));
    EXPECT_TRUE(legacyStore.remove());
    EXPECT_FALSE(legacyStore.remove());
    EXPECT_EQ(
        lines().back(), "Removing the NIV Vessa refresh token failed. Reason: RegDeleteValueW failed. No such value.");
}

TEST_F(RefreshTokenTest, withoutDataProtectionNothingIsStoredInClear)
{
    // A key file that others may read is refused, and the token is not written some other way.
    ASSERT_TRUE(platform::data_protection::protect("x").succeeded);
    ASSERT_EQ(::chmod(platform::data_protection::keyFilePath().c_str(), 0644), 0);

    EXPECT_FALSE(ZelRefreshToken().save(storedToken));
    EXPECT_FALSE(RegistryKey(zelKey).contains("refresh_token"));
    EXPECT_EQ(lines().back(),
        "Setting the ZELlauncher refresh token failed. Reason: Protecting the token failed. The key file is not a "
        "private file of this user.");
}

} // namespace
} // namespace zel::authentication
