#include "zel/authentication/NivRefreshToken.h"
#include "zel/authentication/ZelRefreshToken.h"

#include "platform/data_protection/DataProtection.h"
#include "platform/registry/RegistryHives.h"
#include "platform/registry/RegistryKey.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/HardLinkRefusal.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/settings_locks/DoorRefusal.h"

#include <QtCore/QSettings>
#include <QtCore/QVariant>

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <utility>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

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

namespace fs = std::filesystem;

const QString steamKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Valve\\Steam");
const std::string hiveName = "HKEY_CURRENT_USER.ini";

fs::path hivePath()
{
    return platform::registry::hiveFile("HKCU").toStdString();
}

// The other values of the hive: about 12.5 KB of a store's key, as an earlier build wrote them.
std::map<QString, QString> otherValues()
{
    std::map<QString, QString> values;
    for (int app = 0; app < 178; ++app) {
        values[QStringLiteral("Apps/%1/Name").arg(200000 + app)]
            = QStringLiteral("Game number %1 with a long display name").arg(app);
    }
    values[QStringLiteral("SteamPath")] = QStringLiteral("/home/player/.local/share/Steam");
    return values;
}

void writeOtherValuesAsEarlierBuildsDid()
{
    QSettings hive(QString::fromStdString(hivePath().string()), QSettings::IniFormat);
    for (const auto& [name, value] : otherValues()) {
        hive.setValue(QStringLiteral("SOFTWARE/Valve/Steam/") + name, value);
    }
}

bool holdsTheOtherValues()
{
    RegistryKey key(steamKey);
    for (const auto& [name, value] : otherValues()) {
        const auto separator = name.lastIndexOf(QLatin1Char('/'));
        if (separator >= 0) {
            key.beginGroup(name.left(separator));
        }
        const bool same = key.value(name.mid(separator + 1)) == QVariant(value);
        if (separator >= 0) {
            key.endGroup();
        }
        if (!same) {
            return false;
        }
    }
    return true;
}

mode_t modeOf(const fs::path& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

enum KeepOutcome { Written = 10, Kept = 20, Broken = 1 };

// In a new run, whose mounts nobody else sees: saves the token (or removes it, for "remove"), with
// the hive's folder on a small file system with that many pages free ("-": as it is) and hard links
// refused or not; Written when the store answered true and the hive changed, Kept when it answered
// false, said so and left the hive as it was, byte for byte; either way owner-only, with nothing
// beside it.
const test_support::ProgramEntry keepTheToken{
    "keep the refresh token", [](const test_support::EntryArguments& arguments) {
        const fs::path folder = hivePath().parent_path();
        const bool small = arguments.at(2) != "-";
        if (small) {
            test_support::mountSmallFileSystem(folder.string(), std::stoull(arguments.at(2)) * 4096);
        }
        if (arguments.at(3) == "no links" && !test_support::refuseHardLinks()) {
            return Broken;
        }
        const std::string before = test_support::fileContent(hivePath());
        const test_support::DefaultLoggerCapture log;
        const bool removing = arguments.at(0) == "remove";
        const bool done = removing ? ZelRefreshToken().remove() : ZelRefreshToken().save(arguments.at(1));
        const bool said = log.contains(removing ? "Removing the ZELlauncher refresh token failed."
                                                : "Setting the ZELlauncher refresh token failed.");
        const bool changed = test_support::fileContent(hivePath()) != before;
        // Asked before the unmount, whose copy keeps no modes.
        const bool ownerOnly = modeOf(hivePath()) == 0600 && modeOf(folder) == 0700;
        if (small) {
            test_support::unmountSmallFileSystem(folder.string());
        }
        const bool nothingBeside = ownerOnly && test_support::folderEntries(folder) == hiveName;
        std::cerr << "done: " << done << ", said: " << said << ", changed: " << changed << ", owner only: " << ownerOnly
                  << ", nothing beside: " << nothingBeside << "\n";
        if (done && !said && changed && nothingBeside) {
            return Written;
        }
        return !done && said && !changed && nothingBeside ? Kept : Broken;
    }};

// The next start: 0 when the store loads the token (none for an empty argument) and the hive holds
// every other value.
const test_support::ProgramEntry loadTheToken{
    "load the refresh token", [](const test_support::EntryArguments& arguments) {
        const fundamentals::Optional<std::string> token = ZelRefreshToken().load();
        const bool others = holdsTheOtherValues();
        std::cerr << "token: " << (token.hasValue() ? "some" : "none") << ", other values: " << others << "\n";
        const bool expected
            = arguments.at(0).empty() ? !token.hasValue() : token.hasValue() && token.value() == arguments.at(0);
        return expected && others ? 0 : 1;
    }};

// The token kept, or removed, in a hive of about 12.7 KB on a folder with a few pages free, around
// what the hive's new copy takes: each write either counts and the next start reads it, or fails,
// said, with the hive as it was, whose token and other values the next start reads; never an empty
// or cut hive that counts.
TEST_F(RefreshTokenTest, onANearlyFullDiskTheHiveIsWrittenWholeOrLeftAsItWas)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "this machine lets no process mount a file system";
    }
    writeOtherValuesAsEarlierBuildsDid();
    ASSERT_TRUE(ZelRefreshToken().save(storedToken));
    const std::string whole = test_support::fileContent(hivePath());
    ASSERT_GT(whole.size(), 12000u);
    ASSERT_LT(whole.size(), 16384u);
    const std::string newToken = storedToken + ".refreshed";
    std::map<std::string, std::set<int>> outcomes;
    for (int pages = 0; pages <= 5; ++pages) {
        SCOPED_TRACE(pages);
        for (const std::string operation : {"save", "remove"}) {
            SCOPED_TRACE(operation);
            std::ofstream(hivePath(), std::ios::binary | std::ios::trunc) << whole;
            const test_support::EntryRun run = test_support::runEntry(
                "keep the refresh token", {operation, newToken, std::to_string(pages), "links"});
            ASSERT_TRUE(run.status.has_value() && WIFEXITED(*run.status)) << run.standardError;
            const int outcome = run.exitCode();
            ASSERT_TRUE(outcome == Written || outcome == Kept) << outcome << "\n" << run.standardError;
            outcomes[operation].insert(outcome);
            if (outcome == Kept) {
                EXPECT_EQ(test_support::fileContent(hivePath()), whole);
            }
            const std::string expected = outcome == Kept ? storedToken : operation == "save" ? newToken : "";
            const test_support::EntryRun next = test_support::runEntry("load the refresh token", {expected});
            EXPECT_EQ(next.exitCode(), 0) << next.standardError;
        }
    }
    for (const auto& [operation, reached] : outcomes) {
        EXPECT_EQ(reached, (std::set<int>{Written, Kept}))
            << operation << ": the sizes reach from refused writes to whole ones";
    }
}

// Where the local application data folder refuses hard links, the key is made all the same: the
// token is kept, with no line of a failure, and the next start reads it.
TEST_F(RefreshTokenTest, whereHardLinksAreRefusedTheTokenIsKeptForTheNextStart)
{
    writeOtherValuesAsEarlierBuildsDid();
    const test_support::EntryRun run
        = test_support::runEntry("keep the refresh token", {"save", storedToken, "-", "no links"});
    ASSERT_EQ(run.exitCode(), Written) << run.standardError;
    const test_support::EntryRun next = test_support::runEntry("load the refresh token", {storedToken});
    EXPECT_EQ(next.exitCode(), 0) << next.standardError;
}

// In a new run, with a FIFO where the key goes: saves the token, then loads the one stored before;
// their lines on standard error. 0 when both fail.
const test_support::ProgramEntry keepTheTokenBesideAFifoKey{
    "keep the token beside a FIFO key", [](const test_support::EntryArguments&) {
        const test_support::DefaultLoggerCapture log;
        const bool saved = ZelRefreshToken().save(storedToken + ".refreshed");
        const bool loaded = ZelRefreshToken().load().hasValue();
        for (const std::string& line : test_support::logLines(log)) {
            std::cerr << line << "\n";
        }
        return !saved && !loaded ? 0 : 1;
    }};

// A FIFO where the key goes would hold an opening for ever: it is a damaged key, whose save and
// load fail at once, each with a line that names it, and the stored token stays as it was.
TEST_F(RefreshTokenTest, aFifoAsTheKeyFailsTheSaveAndTheLoadWithALineNamingIt)
{
    ASSERT_TRUE(ZelRefreshToken().save(storedToken));
    const QByteArray stored = storedValue(zelKey, "refresh_token").toByteArray();
    const std::string key = platform::data_protection::keyFilePath();
    ASSERT_EQ(std::remove(key.c_str()), 0);
    ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);

    const test_support::EntryRun run = test_support::runEntry("keep the token beside a FIFO key", {});
    EXPECT_EQ(run.exitCode(), 0) << run.standardError;
    const std::string reason = "The key file is damaged: " + key + " is not a regular file.";
    EXPECT_NE(run.standardError.find(
                  "Setting the ZELlauncher refresh token failed. Reason: Protecting the token failed. " + reason),
        std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("Unable to load the ZELlauncher refresh token from the registry. Reason: "
                                     "Opening the protected value failed. "
                  + reason),
        std::string::npos)
        << run.standardError;
    EXPECT_EQ(storedValue(zelKey, "refresh_token").toByteArray(), stored);
}

// Another thread's object of the hive holds a change (its token save given up) that waits for a
// writer keeping the hive's lock: the door makes no other object of the hive. Every operation of
// both stores then fails as a registry failure of its own does, with its line, and throws nothing:
// the launcher loads the token in slots of its window's thread.
TEST_F(RefreshTokenTest, whereTheDoorRefusesTheHiveEveryOperationOfBothStoresFailsWithItsLine)
{
    test_support::runWhereTheDoorRefuses(
        [] {
            EXPECT_TRUE(ZelRefreshToken().save(storedToken));
            EXPECT_TRUE(NivRefreshToken().save(storedToken));
            return platform::registry::hiveFile("HKCU").toStdString();
        },
        [this] {
            const std::string reason = "Reason: RegCreateKeyExW failed. Failed performing an operation upon the file '"
                + platform::registry::hiveFile("HKCU").toStdString() + "'.";
            const auto said = [this](const std::string& line) {
                const std::vector<std::string> all = lines();
                return std::count_if(
                    all.begin(), all.end(), [&line](const std::string& each) { return each.starts_with(line); });
            };
            ZelRefreshToken zel;
            NivRefreshToken niv;
            for (const auto& [store, name] : {std::pair<RefreshToken*, std::string>{&zel, "ZELlauncher"},
                     std::pair<RefreshToken*, std::string>{&niv, "NIV Vessa"}}) {
                SCOPED_TRACE(name);
                EXPECT_FALSE(store->load().hasValue());
                EXPECT_FALSE(store->hasValue());
                EXPECT_EQ(said("Unable to load the " + name + " refresh token from the registry. " + reason), 2);
                EXPECT_FALSE(store->save("another-token"));
                EXPECT_EQ(said("Setting the " + name + " refresh token failed. " + reason), 1);
                EXPECT_FALSE(store->remove());
                EXPECT_EQ(said("Removing the " + name + " refresh token failed. " + reason), 1);
            }
            RegistryKey key(zelKey);
            EXPECT_EQ(key.status(), QSettings::AccessError);
            EXPECT_FALSE(key.contains(QStringLiteral("refresh_token")));
            EXPECT_FALSE(key.setValue(QStringLiteral("refresh_token"), QStringLiteral("clear")));
        });
}

} // namespace
} // namespace zel::authentication
