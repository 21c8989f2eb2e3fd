#include "zel/settings/SettingsFileFormat.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/settings/internals/IniSyntax.h"

#include <QtCore/QFile>
#include <QtCore/QFileDevice>
#include <QtCore/QIODevice>
#include <QtCore/QVariant>

#include <cerrno>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

QString nameOf(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFile*>(&device);
    return file == nullptr ? QString() : file->fileName();
}

// Whether the lines about keys that are renamed or left out are logged.
enum class KeyLines { Logged, Quiet };

// The keys as read, each under the name a settings object reaches it by, which the format writes
// back and reads again the same. A key without such a name, or whose name another key has, goes.
QSettings::SettingsMap reachableKeys(const QSettings::SettingsMap& read, const QString& file, KeyLines lines)
{
    QSettings::SettingsMap values;
    std::vector<std::pair<QString, QVariant>> renamed;
    for (auto entry = read.constBegin(); entry != read.constEnd(); ++entry) {
        if (!entry.key().isEmpty() && internals::normalisedKey(entry.key()) == entry.key()) {
            values.insert(entry.key(), entry.value());
        } else {
            renamed.emplace_back(entry.key(), entry.value());
        }
    }
    for (const auto& [key, value] : renamed) {
        const QString name = internals::normalisedKey(key);
        if (lines == KeyLines::Quiet) {
            if (!name.isEmpty() && !values.contains(name)) {
                values.insert(name, value);
            }
        } else if (name.isEmpty()) {
            logging::logWarning("The settings file '{}' holds a key without a name, '{}'. It is left out.", file, key);
        } else if (values.contains(name)) {
            logging::logWarning(
                "The settings file '{}' holds the key '{}' beside '{}'. It is left out.", file, key, name);
        } else {
            logging::logWarning("The settings file '{}' holds the key '{}'. It is kept as '{}'.", file, key, name);
            values.insert(name, value);
        }
    }
    return values;
}

bool readSettings(QIODevice& device, QSettings::SettingsMap& values) noexcept
{
    try {
        const QByteArray text = device.readAll();
        if (const auto* file = qobject_cast<const QFileDevice*>(&device);
            file != nullptr && file->error() != QFileDevice::NoError) {
            return false;
        }
        const internals::IniReading reading = internals::readIniText(text);
        const QString file = nameOf(device);
        if (!reading.malformedLines.empty()) {
            logging::logWarning("The settings file '{}' holds lines without a key ({}). They are left out.", file,
                reading.malformedLines.size());
        }
        values = reachableKeys(reading.values, file, KeyLines::Logged);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the file behind the descriptor holds exactly the text, on the disk.
bool holdsExactly(int descriptor, const QByteArray& text)
{
    struct stat status { };
    if (descriptor < 0 || ::fsync(descriptor) != 0 || ::fstat(descriptor, &status) != 0
        || status.st_size != static_cast<off_t>(text.size())) {
        return false;
    }
    QByteArray stored(text.size(), '\0');
    qsizetype done = 0;
    while (done < stored.size()) {
        const ssize_t read = ::pread(
            descriptor, stored.data() + done, static_cast<std::size_t>(stored.size() - done), static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return false;
        }
        done += read;
    }
    return stored == text;
}

// Qt renames the new copy over the file only after a true answer. A full disk can refuse the last
// bytes of the copy while Qt's own check of the write sees nothing wrong, so the copy is flushed,
// synced and read back here first.
bool writeSettings(QIODevice& device, const QSettings::SettingsMap& values) noexcept
{
    try {
        const QByteArray text = internals::iniText(values);
        if (device.write(text) != text.size()) {
            return false;
        }
        auto* file = qobject_cast<QFileDevice*>(&device);
        return file == nullptr || (file->flush() && holdsExactly(file->handle(), text));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

QSettings::Format settingsFileFormat()
{
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("ini"), readSettings, writeSettings, Qt::CaseSensitive);
    return format;
}

std::optional<QSettings::SettingsMap> storedSettings(const QString& path)
{
    // Without blocking: a FIFO in the file's place would hold the open until a writer came.
    const file_system::Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return errno == ENOENT ? std::optional(QSettings::SettingsMap()) : std::nullopt;
    }
    struct stat status { };
    std::string text;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || file_system::readToEnd(file.get(), text) != 0) {
        return std::nullopt;
    }
    const internals::IniReading reading = internals::readIniText(QByteArray::fromStdString(text));
    return reachableKeys(reading.values, path, KeyLines::Quiet);
}

QByteArray settingsText(const QSettings::SettingsMap& values)
{
    return internals::iniText(values);
}

bool isWellFormedSettingsText(const QByteArray& text)
{
    return internals::readIniText(text).malformedLines.empty();
}

} // namespace zel::settings
