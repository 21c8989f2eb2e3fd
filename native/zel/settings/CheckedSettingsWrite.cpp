#include "zel/settings/CheckedSettingsWrite.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/settings/DeadWriterLocks.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

// A second name is shaped like the new copies a write of the settings fills ("<file>." and six
// letters), so that what a killed run leaves is removed with those (removeUnfinishedWrites).
constexpr std::uint8_t secondNameLetters = 6;
constexpr int secondNameAttempts = 10;

// A second name (a hard link) of the file as it is now, removed with the object unless it was put
// back in the file's place. None where the file system refuses one.
class SecondName {
public:
    explicit SecondName(const std::string& file)
    {
        for (int attempt = 0; attempt < secondNameAttempts && m_path.empty(); ++attempt) {
            std::string candidate = file + '.' + fundamentals::randomUppercaseLetters(secondNameLetters);
            if (::link(file.c_str(), candidate.c_str()) == 0) {
                m_path = std::move(candidate);
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    SecondName(const SecondName&) = delete;
    SecondName& operator=(const SecondName&) = delete;
    ~SecondName()
    {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }

    [[nodiscard]] bool exists() const noexcept { return !m_path.empty(); }
    [[nodiscard]] const std::string& path() const noexcept { return m_path; }

    // Puts what it names back under the file's name, in one rename.
    void putBack(const std::string& file) noexcept
    {
        struct stat mine { };
        struct stat current { };
        // A rename between two names of one file changes nothing: the second name simply goes.
        const bool sameFile = ::stat(m_path.c_str(), &mine) == 0 && ::stat(file.c_str(), &current) == 0
            && mine.st_dev == current.st_dev && mine.st_ino == current.st_ino;
        if (!sameFile) {
            // Where even the rename fails, what the file was stays under the second name.
            (void)::rename(m_path.c_str(), file.c_str());
            m_path.clear();
        }
    }

private:
    std::string m_path;
};

// Leaves the object's groups for its life, and enters them again at its end as they were entered.
class OutsideGroups {
public:
    explicit OutsideGroups(QSettings& settings)
        : m_settings(settings)
    {
        while (!settings.group().isEmpty()) {
            const QString inner = settings.group();
            settings.endGroup();
            const QString outer = settings.group();
            m_left.push_back(outer.isEmpty() ? inner : inner.mid(outer.size() + 1));
        }
    }
    OutsideGroups(const OutsideGroups&) = delete;
    OutsideGroups& operator=(const OutsideGroups&) = delete;
    ~OutsideGroups()
    {
        for (auto group = m_left.rbegin(); group != m_left.rend(); ++group) {
            m_settings.beginGroup(*group);
        }
    }

private:
    QSettings& m_settings;
    std::vector<QString> m_left;
};

// The file a link stands for: the settings write that, not the link.
std::string resolved(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            std::string file(target);
            std::free(target);
            return file;
        }
    }
    return path;
}

bool isRegularFile(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isMissing(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Read back, a text stays a text and a list a list; a number or a truth value comes back as its
// text, which compares equal to it, and an empty list as no value.
bool sameValue(const QVariant& written, const QVariant& readBack)
{
    if (written.userType() == QMetaType::QStringList || readBack.userType() == QMetaType::QStringList) {
        return written.toStringList() == readBack.toStringList();
    }
    return written == readBack;
}

// Whether the file holds exactly the object's keys and values. It is read under a second name:
// QSettings keeps what it read of a file by the file's name, and would answer from that.
bool holdsValuesOf(const std::string& file, QSettings& settings)
{
    const OutsideGroups outside(settings);
    QStringList keys = settings.allKeys();
    if (isMissing(file)) {
        // Nothing to write writes no file.
        return keys.isEmpty();
    }
    const SecondName fresh(file);
    if (!fresh.exists()) {
        return false;
    }
    QSettings stored(QFile::decodeName(fresh.path().c_str()), settings.format());
    stored.setIniCodec(settings.iniCodec());
    QStringList storedKeys = stored.allKeys();
    if (stored.status() != QSettings::NoError) {
        return false;
    }
    keys.sort();
    storedKeys.sort();
    if (keys != storedKeys) {
        return false;
    }
    for (const QString& key : keys) {
        if (!sameValue(settings.value(key), stored.value(key))) {
            return false;
        }
    }
    return true;
}

// The file's content on the disk, and its name in its folder as far as the folder can say.
bool flushedToDisk(const std::string& file)
{
    if (isMissing(file)) {
        return true;
    }
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    const auto separator = file.rfind('/');
    const std::string folder
        = separator == std::string::npos ? "." : file.substr(0, std::max<std::size_t>(separator, 1));
    // Best effort: some file systems cannot sync a folder.
    if (const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderDescriptor >= 0) {
        (void)::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return synced;
}

} // namespace

bool writeSettingsFile(QSettings& settings) noexcept
{
    try {
        const std::string file = resolved(QFile::encodeName(settings.fileName()).toStdString());
        const bool existed = isRegularFile(file);
        // What the file was, kept under a second name, so that a write that did not reach the disk
        // whole can be undone in one rename, which takes no space.
        std::optional<SecondName> previous;
        if (existed) {
            previous.emplace(file);
        }
        // Qt would wait for a killed writer's empty lock to age.
        removeDeadWritersLocks(settings.fileName());
        settings.sync();
        if (settings.status() != QSettings::AccessError && holdsValuesOf(file, settings) && flushedToDisk(file)) {
            return true;
        }
        if (previous.has_value() && previous->exists()) {
            previous->putBack(file);
        } else if (!existed && isRegularFile(file)) {
            // A new file that is not whole is no file.
            ::unlink(file.c_str());
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace zel::settings
