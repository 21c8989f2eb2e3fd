#include "platform/registry/RegistryKey.h"

#include "platform/registry/RegistryHives.h"
#include "zel/file_system/FileError.h"
#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/UnfinishedWrites.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace platform::registry {
namespace {

// Takes the group's and others' rights away; the owner's stay as they are.
void restrictToOwner(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    if (::stat(name.constData(), &status) == 0 && (status.st_mode & 077) != 0) {
        ::chmod(name.constData(), status.st_mode & 07700);
    }
}

QString toGroupPath(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Value names are kept apart from group paths: the characters that would separate groups are
// written as "%" and two hex digits, and "%" itself likewise. The empty name (a key's default
// value) becomes a lone "%", which no other name can produce.
QString escapeValueName(const QString& name)
{
    if (name.isEmpty()) {
        return QStringLiteral("%");
    }
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar character : name) {
        if (character == QLatin1Char('%')) {
            escaped += QLatin1String("%25");
        } else if (character == QLatin1Char('/')) {
            escaped += QLatin1String("%2F");
        } else if (character == QLatin1Char('\\')) {
            escaped += QLatin1String("%5C");
        } else {
            escaped += character;
        }
    }
    return escaped;
}

QString unescapeValueName(const QString& stored)
{
    if (stored == QLatin1String("%")) {
        return {};
    }
    QString name = stored;
    name.replace(QLatin1String("%2F"), QLatin1String("/"));
    name.replace(QLatin1String("%5C"), QLatin1String("\\"));
    name.replace(QLatin1String("%25"), QLatin1String("%"));
    return name;
}

// The key's group, entered for one call and left with it: the door may hand the hive's object to
// another key of the hive meanwhile (an object kept for the run after a failed write).
class EnteredGroup {
public:
    EnteredGroup(QSettings& settings, const QString& group)
        : m_settings(settings)
        , m_entered(!group.isEmpty())
    {
        if (m_entered) {
            m_settings.beginGroup(group);
        }
    }
    EnteredGroup(const EnteredGroup&) = delete;
    EnteredGroup& operator=(const EnteredGroup&) = delete;
    ~EnteredGroup()
    {
        if (m_entered) {
            m_settings.endGroup();
        }
    }

private:
    QSettings& m_settings;
    bool m_entered;
};

QString joinedGroup(const QString& outer, const QString& inner)
{
    return outer.isEmpty() ? inner : inner.isEmpty() ? outer : outer + QLatin1Char('/') + inner;
}

} // namespace

RegistryKey::RegistryKey(const QString& keyPath)
{
    const QString path = toGroupPath(keyPath);
    const int separator = path.indexOf(QLatin1Char('/'));
    const QString root = separator < 0 ? path : path.left(separator);
    const QString file = hiveFile(root);
    if (file.isEmpty()) {
        return;
    }
    try {
        m_settings = zel::settings::openSettingsFile(file);
    } catch (const zel::file_system::FileError& error) {
        // Changes of another thread wait for a writer that keeps the hive's lock: the key reads as
        // one whose hive cannot be read, and writes nothing, until that writer lets go.
        m_openFailure = error.message();
        return;
    }
    m_ownerOnly = isPerUserHive(root);
    if (separator >= 0) {
        m_groups.push_back(path.mid(separator + 1));
        m_enteredFromThePath = true;
    }
}

RegistryKey::~RegistryKey() = default;

void RegistryKey::beginGroup(const QString& group)
{
    m_groups.push_back(toGroupPath(group));
}

void RegistryKey::endGroup()
{
    // The key's own group stays.
    if (m_groups.size() > (m_enteredFromThePath ? 1U : 0U)) {
        m_groups.pop_back();
    }
}

QString RegistryKey::group() const
{
    QString joined;
    for (const QString& each : m_groups) {
        joined = joinedGroup(joined, each);
    }
    return joined;
}

QStringList RegistryKey::childGroups() const
{
    if (!m_settings) {
        return {};
    }
    const EnteredGroup entered(*m_settings, group());
    return m_settings->childGroups();
}

QStringList RegistryKey::childKeys() const
{
    QStringList names;
    if (m_settings) {
        const EnteredGroup entered(*m_settings, group());
        for (const QString& stored : m_settings->childKeys()) {
            names.append(unescapeValueName(stored));
        }
    }
    return names;
}

bool RegistryKey::contains(const QString& name) const
{
    if (!m_settings) {
        return false;
    }
    const EnteredGroup entered(*m_settings, group());
    return m_settings->contains(escapeValueName(name));
}

QVariant RegistryKey::value(const QString& name, const QVariant& defaultValue) const
{
    if (!m_settings) {
        return defaultValue;
    }
    const EnteredGroup entered(*m_settings, group());
    return m_settings->value(escapeValueName(name), defaultValue);
}

bool RegistryKey::setValue(const QString& name, const QVariant& value)
{
    if (!m_settings) {
        return false;
    }
    {
        const EnteredGroup entered(*m_settings, group());
        m_settings->setValue(escapeValueName(name), value);
    }
    return save();
}

bool RegistryKey::remove(const QString& name)
{
    if (!contains(name)) {
        return false;
    }
    removeKeepingSubKeys(escapeValueName(name));
    return save();
}

void RegistryKey::removeKeepingSubKeys(const QString& stored)
{
    const EnteredGroup entered(*m_settings, group());
    // Removing a name from the settings takes the group of that name with it; a sub-key that
    // shares its name with the value must stay, so its values are written back.
    m_settings->beginGroup(stored);
    QList<QPair<QString, QVariant>> subKeyValues;
    for (const QString& key : m_settings->allKeys()) {
        subKeyValues.append({key, m_settings->value(key)});
    }
    m_settings->endGroup();
    m_settings->remove(stored);
    for (const auto& [key, value] : subKeyValues) {
        m_settings->setValue(stored + QLatin1Char('/') + key, value);
    }
}

const std::string& RegistryKey::openFailure() const
{
    return m_openFailure;
}

QSettings::Status RegistryKey::status() const
{
    if (!m_settings) {
        return QSettings::AccessError;
    }
    return m_settings->status() != QSettings::NoError ? m_settings->status() : m_writeStatus;
}

bool RegistryKey::save()
{
    const QString file = m_settings->fileName();
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    if (m_ownerOnly) {
        // Before the write, so that the rewritten file keeps the tightened mode and no one else
        // can look into the folder while a new file is still open to others.
        restrictToOwner(folder);
        restrictToOwner(file);
    }
    // A full copy that a killed write left would keep the hive's secrets beside it for good.
    zel::settings::removeUnfinishedWrites(file);
    // Qt's own writer would rename a short copy over the hive on a full disk and say nothing.
    const bool written = zel::settings::writeSettingsFile(*m_settings);
    if (m_ownerOnly) {
        restrictToOwner(file);
    }
    if (!written) {
        // Kept, as a settings object keeps the failure it saw.
        m_writeStatus = QSettings::AccessError;
    }
    return status() == QSettings::NoError;
}

} // namespace platform::registry
