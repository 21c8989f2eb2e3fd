#include "platform/data_protection/DataProtection.h"

#include "platform/known_folders/KnownFolders.h"
#include "zel/file_system/FileDescriptors.h"
#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/LockFile.h"
#include "zel/settings/SettingsLockWait.h"

#include <QtCore/QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::data_protection {
namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;

constexpr const char* keyFolderName = "zel-data-protection";
constexpr const char* keyFileName = "user.key";
// Only where the file system cannot rename without replacing (placeUnderLock).
constexpr const char* keyLockFileName = "user.key.lock";
// A maker's temporary file: the prefix and the letters mkstemp fills in.
constexpr std::string_view temporaryPrefix = ".user.key.";
constexpr std::size_t temporaryLetters = 6;
constexpr int temporaryAttempts = 100;

using Key = std::array<unsigned char, keySize>;

// Serialises the making of the key between the threads of the process; processes meet at the
// file system (see makeKey).
std::mutex& keyMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::string keyFolderPath()
{
    const known_folders::FolderAnswer localData
        = known_folders::knownFolders().knownFolder(known_folders::FOLDERID_LocalAppData);
    if (localData.status != known_folders::statusOk || localData.path.empty()) {
        return {};
    }
    return localData.path + "/" + keyFolderName;
}

using zel::file_system::Descriptor;

bool readWhole(int descriptor, unsigned char* target, std::size_t size)
{
    const zel::file_system::DescriptorRead read = zel::file_system::readFully(descriptor, target, size);
    return read.error == 0 && read.count == size;
}

bool writeWhole(int descriptor, const unsigned char* source, std::size_t size)
{
    return zel::file_system::writeFully(descriptor, source, size) == 0;
}

// The folder exists, is a folder of this user and only this user may enter it.
bool prepareFolder(const std::string& folder, std::string& error)
{
    const std::string parent = folder.substr(0, folder.rfind('/'));
    // The parent is the user's own data folder; it may not exist yet in a fresh profile.
    for (std::size_t position = 1; position <= parent.size(); ++position) {
        if (position == parent.size() || parent[position] == '/') {
            const std::string level = parent.substr(0, position);
            if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
                error = systemError("Cannot create the folder " + level);
                return false;
            }
        }
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("Cannot create the key folder");
        return false;
    }
    struct stat status { };
    if (::lstat(folder.c_str(), &status) != 0) {
        error = systemError("Cannot read the key folder");
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        error = "The key folder is not a folder of this user.";
        return false;
    }
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        error = systemError("Cannot restrict the key folder");
        return false;
    }
    return true;
}

// Reads the key file; false with an empty error when there is none. Opened without waiting, so
// that a FIFO in its place cannot hold the caller: anything but a regular file is a damaged key.
bool readKey(const std::string& file, Key& key, std::string& error)
{
    const Descriptor descriptor{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (descriptor.get() < 0) {
        if (errno != ENOENT) {
            error = systemError("Cannot open the key file " + file);
        }
        return false;
    }
    struct stat status { };
    if (::fstat(descriptor.get(), &status) != 0) {
        error = systemError("Cannot read the key file " + file);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "The key file is damaged: " + file + " is not a regular file.";
        return false;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        error = "The key file is not a private file of this user.";
        return false;
    }
    if (status.st_size != static_cast<off_t>(keySize) || !readWhole(descriptor.get(), key.data(), key.size())) {
        error = "The key file is damaged.";
        return false;
    }
    return true;
}

// flock, tried again after an interruption.
bool lockFile(int descriptor, int operation)
{
    int locked = -1;
    while ((locked = ::flock(descriptor, operation)) != 0 && errno == EINTR) { }
    return locked == 0;
}

enum class Placement { Placed, Taken, Failed };

// Renames the temporary file to the key's name while the name is free; the caller holds the lock.
Placement placeWhileFree(const std::string& temporary, const std::string& file, std::string& error)
{
    struct stat status { };
    if (::lstat(file.c_str(), &status) == 0) {
        return Placement::Taken;
    }
    if (errno != ENOENT || ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = systemError("Cannot store the key file");
        return Placement::Failed;
    }
    return Placement::Placed;
}

Placement sayLockHeld(const std::string& file, const std::string& lockPath, const LockWait& wait, std::string& error)
{
    zel::logging::logWarning("The data-protection key '{}' was not made: its lock '{}' is still held by another "
                             "maker after {} ms.",
        file, lockPath, wait.bound.count());
    error = "The key file's lock '" + lockPath + "' is still held by another maker.";
    return Placement::Failed;
}

// Where the file system takes no flock, the makers take turns as Qt's writers of a settings file
// do: the lock is made only where no file is at its name and filled with its maker's lines, and a
// lock whose maker is gone, judged by those lines, goes (an empty one once no process holds it open).
Placement placeUnderLinesLock(
    const std::string& temporary, const std::string& file, const LockWait& wait, std::string& error)
{
    const std::string lockPath = file + ".lock";
    std::optional<zel::settings::LockFile> lock;
    const bool decided = zel::file_system::pollUntil(wait, wait.clock->now() + wait.bound, wait.poll, [&] {
        (void)zel::settings::judgeSettingsLock(QFile::decodeName(file.c_str()));
        lock.emplace(lockPath);
        return lock->taking() != zel::settings::LockFile::Taking::Held;
    });
    if (!decided) {
        return sayLockHeld(file, lockPath, wait, error);
    }
    if (!lock->taken()) {
        error = "Cannot lock the key file: '" + lockPath + "' cannot be made.";
        return Placement::Failed;
    }
    return placeWhileFree(temporary, file, error);
}

// Where a rename cannot be told to keep an existing name (NFS and some FUSE mounts refuse the
// flag), the makers take turns under a lock file beside the key and a plain rename places the key
// while no other maker can.
Placement placeUnderLock(const std::string& folder, const std::string& temporary, const std::string& file,
    const LockWait& wait, std::string& error)
{
    const std::string lockPath = folder + "/" + keyLockFileName;
    zel::file_system::FlockWait locking = zel::file_system::FlockWait::Refused;
    int refusal = 0;
    {
        const Descriptor lock{::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600)};
        // A maker that holds it longer (stopped, or hung) must not hold every seal up.
        if (lock.get() >= 0) {
            locking
                = zel::file_system::lockExclusivelyWithin(lock.get(), wait, wait.clock->now() + wait.bound, wait.poll);
        }
        refusal = errno;
        if (locking == zel::file_system::FlockWait::Taken) {
            return placeWhileFree(temporary, file, error);
        }
    }
    if (locking == zel::file_system::FlockWait::Held) {
        return sayLockHeld(file, lockPath, wait, error);
    }
    if (zel::file_system::takesNoFlock(refusal)) {
        return placeUnderLinesLock(temporary, file, wait, error);
    }
    errno = refusal;
    error = systemError("Cannot lock the key file");
    return Placement::Failed;
}

// Gives the complete temporary file the key's name unless another process made the key first. No
// second name of the file is needed, so this works where hard links are refused (FAT, exFAT).
Placement placeKey(const std::string& folder, const std::string& temporary, const std::string& file,
    const LockWait& wait, std::string& error)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
        return Placement::Placed;
    }
    if (errno == EEXIST) {
        return Placement::Taken;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        return placeUnderLock(folder, temporary, file, wait, error);
    }
    error = systemError("Cannot store the key file");
    return Placement::Failed;
}

// Whether the descriptor is a regular file still at the path: not renamed away or removed since.
bool isAtPath(int descriptor, const std::string& path)
{
    struct stat opened { };
    struct stat named { };
    return ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && ::lstat(path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A maker holds its temporary file locked until the file has the key's name or is gone, so a
// temporary file that nobody holds locked and that is still at its name was left by a maker that
// died before its rename. Such files go; a live maker's stays. Where the file system has no locks,
// nothing goes. The caller holds the key's mutex, so no maker of this process holds a temporary file
// whose lock a close here could give back.
void removeDeadMakersFiles(const std::string& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() != temporaryPrefix.size() + temporaryLetters || !name.starts_with(temporaryPrefix)) {
            continue;
        }
        const std::string path = entry->path().string();
        const Descriptor leftover{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
        if (leftover.get() >= 0
            && zel::file_system::lockAgainstWritersNow(leftover.get()) == zel::file_system::FlockWait::Taken
            && isAtPath(leftover.get(), path)) {
            ::unlink(path.c_str());
        }
    }
}

// A private temporary file beside the key, locked for as long as the descriptor lives. Another
// maker's removeDeadMakersFiles may take the file between its making and its lock, and removes it
// (or, stopped there, holds it); then another is made at once.
bool makeTemporary(
    const std::string& folder, std::string& temporary, std::optional<Descriptor>& descriptor, std::string& error)
{
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        temporary = folder + "/" + std::string(temporaryPrefix) + std::string(temporaryLetters, 'X');
        descriptor.emplace(::mkstemp(temporary.data()));
        if (descriptor->get() < 0) {
            error = systemError("Cannot create the key file");
            return false;
        }
        // Without locks on this file system, no other maker takes it either.
        if (!lockFile(descriptor->get(), LOCK_EX | LOCK_NB) && errno == EWOULDBLOCK) {
            zel::logging::logInformation(
                "The key's temporary file '{}' is held by another maker's clean-up; another is made.", temporary);
            ::unlink(temporary.c_str());
            continue;
        }
        if (isAtPath(descriptor->get(), temporary)) {
            return true;
        }
    }
    error = "Cannot create the key file: other makers took it each time.";
    return false;
}

// A new key reaches its name complete or not at all: it is written to a private temporary file,
// synced, and renamed to the name only while the name is free. When another process made the key
// first, that key is read and used, so that both seal with the same key.
bool makeKey(const std::string& folder, const std::string& file, const LockWait& wait, Key& key, std::string& error)
{
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        error = "No random key could be made.";
        return false;
    }
    std::string temporary;
    std::optional<Descriptor> descriptor;
    if (!makeTemporary(folder, temporary, descriptor, error)) {
        return false;
    }
    const int written = descriptor->get();
    const bool complete
        = ::fchmod(written, 0600) == 0 && writeWhole(written, key.data(), key.size()) && ::fsync(written) == 0;
    const Placement placement = complete ? placeKey(folder, temporary, file, wait, error) : Placement::Failed;
    if (placement != Placement::Placed) {
        ::unlink(temporary.c_str());
    }
    switch (placement) {
    case Placement::Placed:
        zel::file_system::syncFolderOf(file);
        return true;
    case Placement::Taken:
        return readKey(file, key, error);
    case Placement::Failed:
        break;
    }
    if (!complete) {
        error = "Cannot write the key file.";
    }
    return false;
}

// The key, made where asked and there is none; the wait bounds a maker's wait for the key's lock.
bool userKey(Key& key, bool create, const LockWait& wait, std::string& error)
{
    const std::string folder = keyFolderPath();
    if (folder.empty()) {
        error = "The local application data folder is unknown.";
        return false;
    }
    const std::string file = folder + "/" + keyFileName;
    const std::lock_guard lock(keyMutex());
    if (create) {
        removeDeadMakersFiles(folder);
    }
    if (readKey(file, key, error)) {
        return true;
    }
    if (!error.empty()) {
        return false;
    }
    if (!create) {
        error = "There is no data-protection key.";
        return false;
    }
    return prepareFolder(folder, error) && makeKey(folder, file, wait, key, error);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytesOf(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

std::string keyFilePath()
{
    const std::string folder = keyFolderPath();
    return folder.empty() ? std::string() : folder + "/" + keyFileName;
}

Outcome protect(const QByteArray& data)
{
    return protect(data, zel::settings::processLockWait());
}

Outcome protect(const QByteArray& data, const LockWait& wait)
{
    Outcome outcome;
    Key key{};
    if (!userKey(key, true, wait, outcome.error)) {
        return outcome;
    }
    QByteArray blob(static_cast<int>(nonceSize + static_cast<std::size_t>(data.size()) + tagSize), '\0');
    unsigned char* nonce = bytesOf(blob);
    unsigned char* cipherText = nonce + nonceSize;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const bool sealed = context != nullptr && RAND_bytes(nonce, static_cast<int>(nonceSize)) == 1
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1
        && EVP_EncryptUpdate(context.get(), cipherText, &length, bytesOf(data), data.size()) == 1
        && EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(
               context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), cipherText + length + finalLength)
            == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!sealed) {
        outcome.error = "The data could not be sealed.";
        return outcome;
    }
    outcome.succeeded = true;
    outcome.data = blob;
    return outcome;
}

Outcome unprotect(const QByteArray& blob)
{
    Outcome outcome;
    if (static_cast<std::size_t>(blob.size()) < nonceSize + tagSize) {
        outcome.error = "The protected data is too short.";
        return outcome;
    }
    Key key{};
    if (!userKey(key, false, zel::settings::processLockWait(), outcome.error)) {
        return outcome;
    }
    const int cipherSize = blob.size() - static_cast<int>(nonceSize + tagSize);
    const unsigned char* nonce = bytesOf(blob);
    const unsigned char* cipherText = nonce + nonceSize;
    // The tag is passed through a copy: the call takes a modifiable pointer.
    std::array<unsigned char, tagSize> tag{};
    std::memcpy(tag.data(), cipherText + cipherSize, tagSize);
    QByteArray data(cipherSize, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const bool opened = context != nullptr
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1
        && EVP_DecryptUpdate(context.get(), bytesOf(data), &length, cipherText, cipherSize) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), bytesOf(data) + length, &finalLength) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!opened) {
        outcome.error = "The protected data was altered or sealed with another key.";
        return outcome;
    }
    outcome.succeeded = true;
    outcome.data = data;
    return outcome;
}

} // namespace platform::data_protection
