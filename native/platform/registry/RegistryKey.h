#pragma once

// One open registry key over the INI hive files of RegistryHives.h. Sub-keys are INI groups
// ("\" in key paths becomes "/"); a value name may hold any character, "\" and "/" included,
// and never reaches into a sub-key. Text values (QString) and binary values (QByteArray) read
// back with their type; other values read back as their text.
//
// The current user's hive file and its folder are owner-only (0600 / 0700); a looser file or
// folder is tightened before each write.
//
// A key object is used by one thread at a time. Objects on the same hive see each other's
// writes at once within the process; writes reach the file before setValue and remove return.
// A hive is written whole or not at all: its new text replaces the file only once it is read back
// from the disk (zel::settings::writeSettingsFile), so a full disk leaves the file as it was and
// the write answers false; the change then stays in the process's view of the hive and goes with
// its next write that succeeds. A writer that keeps the hive's lock is waited for only within the
// settings' bound, after which the write answers false too. The hive files of earlier builds, Qt's
// INI format, read the same.

#include "zel/settings/SettingsEnd.h"

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <string>
#include <vector>

namespace platform::registry {

class RegistryKey {
public:
    // A full key path starting with its root key, "HKEY_LOCAL_MACHINE\SOFTWARE\Maker"; "/"
    // separates too. A path whose root has no hive gives a key without values whose status
    // is AccessError; so does a hive that the door to the settings files refuses (openFailure).
    // Never throws for the hive.
    explicit RegistryKey(const QString& keyPath);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Enters a sub-key relative to the current one; "\" or "/" separate deeper levels.
    void beginGroup(const QString& group);
    // Leaves the last entered sub-key; never leaves the key the object was opened on.
    void endGroup();

    [[nodiscard]] QStringList childGroups() const;
    // The names of the values of the current key.
    [[nodiscard]] QStringList childKeys() const;
    [[nodiscard]] bool contains(const QString& name) const;
    [[nodiscard]] QVariant value(const QString& name, const QVariant& defaultValue = {}) const;

    // Writes the value and saves the hive; false when it could not be saved.
    bool setValue(const QString& name, const QVariant& value);
    // Deletes the value and saves the hive; false when there was no such value or the hive
    // could not be saved.
    bool remove(const QString& name);

    // AccessError where the hive cannot be read or a write of this object failed. A line of the
    // hive that cannot be read is left out with a warning, never a FormatError.
    [[nodiscard]] QSettings::Status status() const;
    // Why the hive was not opened, empty where it was: the door to the settings files refused it
    // (another thread's changes to it wait for a writer that keeps its lock past the settings'
    // bound). The key then has no values and writes nothing, and its status is AccessError.
    [[nodiscard]] const std::string& openFailure() const;

private:
    bool save();
    [[nodiscard]] QString group() const;
    void removeKeepingSubKeys(const QString& stored);

    // Null when the root has no hive or the hive was not opened. Its end never waits for ever on a
    // writer that keeps the lock.
    zel::settings::EndingSettings m_settings;
    std::string m_openFailure;
    // AccessError once a write failed; the settings object's own status tells of the reads.
    QSettings::Status m_writeStatus = QSettings::NoError;
    bool m_ownerOnly = false;
    // The groups entered: the key's path within its hive, then those of beginGroup. Entered on the
    // settings object for each call only.
    std::vector<QString> m_groups;
    bool m_enteredFromThePath = false;
};

} // namespace platform::registry
