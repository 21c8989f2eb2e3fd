#include "platform/data_protection/DataProtection.h"

#include "tests/support/common/IsolatedFolderRoots.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace platform::data_protection {
namespace {

using zel::test_support::IsolatedFolderRoots;

mode_t modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Each test has a fresh local application data folder, and so no key until it seals something.
class DataProtectionTest : public ::testing::Test {
protected:
    IsolatedFolderRoots roots;
};

TEST_F(DataProtectionTest, sealedDataOpensAgainAndDoesNotShowThePlainBytes)
{
    const QByteArray secret("eyJhbGciOi.refresh.token-value");
    const Outcome sealed = protect(secret);
    ASSERT_TRUE(sealed.succeeded) << sealed.error;
    EXPECT_FALSE(sealed.data.contains(secret));
    EXPECT_EQ(sealed.data.size(), secret.size() + 12 + 16);
    // A fresh nonce each time.
    EXPECT_NE(protect(secret).data, sealed.data);

    const Outcome opened = unprotect(sealed.data);
    ASSERT_TRUE(opened.succeeded) << opened.error;
    EXPECT_EQ(opened.data, secret);

    const Outcome empty = unprotect(protect(QByteArray()).data);
    EXPECT_TRUE(empty.succeeded);
    EXPECT_TRUE(empty.data.isEmpty());
}

TEST_F(DataProtectionTest, theKeyIsMadeOnceInAPrivateFile)
{
    EXPECT_EQ(keyFilePath(), roots.root("XDG_DATA_HOME") + "/zel-data-protection/user.key");
    ASSERT_TRUE(protect("x").succeeded);
    EXPECT_EQ(modeOf(keyFilePath()), 0600u);
    EXPECT_EQ(modeOf(roots.root("XDG_DATA_HOME") + "/zel-data-protection"), 0700u);

    struct stat before { };
    ASSERT_EQ(::stat(keyFilePath().c_str(), &before), 0);
    ASSERT_TRUE(protect("y").succeeded);
    struct stat after { };
    ASSERT_EQ(::stat(keyFilePath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(DataProtectionTest, alteredDataOrAnotherKeyDoesNotOpen)
{
    const Outcome sealed = protect("token");
    ASSERT_TRUE(sealed.succeeded);

    for (const int position : {0, 12, sealed.data.size() - 1}) {
        QByteArray altered = sealed.data;
        altered[position] = static_cast<char>(altered[position] ^ 0x01);
        const Outcome opened = unprotect(altered);
        EXPECT_FALSE(opened.succeeded) << position;
        EXPECT_EQ(opened.error, "The protected data was altered or sealed with another key.");
    }
    EXPECT_FALSE(unprotect(sealed.data.left(27)).succeeded);

    // Another user's key, as far as this blob is concerned.
    ASSERT_EQ(std::remove(keyFilePath().c_str()), 0);
    ASSERT_TRUE(protect("other").succeeded);
    EXPECT_FALSE(unprotect(sealed.data).succeeded);
}

TEST_F(DataProtectionTest, withoutAKeyNothingOpensAndNoKeyIsMade)
{
    const Outcome opened = unprotect(QByteArray(40, 'a'));
    EXPECT_FALSE(opened.succeeded);
    EXPECT_EQ(opened.error, "There is no data-protection key.");
    struct stat status { };
    EXPECT_NE(::stat(keyFilePath().c_str(), &status), 0);
}

TEST_F(DataProtectionTest, aKeyFileOthersCanReadIsRefused)
{
    ASSERT_TRUE(protect("x").succeeded);
    ASSERT_EQ(::chmod(keyFilePath().c_str(), 0644), 0);
    const Outcome sealed = protect("y");
    EXPECT_FALSE(sealed.succeeded);
    EXPECT_EQ(sealed.error, "The key file is not a private file of this user.");
}

} // namespace
} // namespace platform::data_protection
