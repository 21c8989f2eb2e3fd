#include "zel/updater_settings/ComponentRecords.h"

#include "zel/fundamentals/GroupOpener.h"

#include <QtCore/QSettings>

namespace zel::updater_settings {
namespace {

const QString filesArray = QStringLiteral("files");
const QString symlinksArray = QStringLiteral("symlinks");
const QString pathKey = QStringLiteral("path");
const QString sourceKey = QStringLiteral("source");
const QString targetKey = QStringLiteral("target");

QString fullKey(const QString& group, const QString& key)
{
    return group + QLatin1Char('/') + key;
}

} // namespace

QString filesGroup(const std::string& component)
{
    return QStringLiteral("update-files-") + QString::fromStdString(component);
}

QString symlinksGroup(const std::string& component)
{
    return QStringLiteral("update-symlinks-") + QString::fromStdString(component);
}

MountPoint readMountPoint(QSettings& settings, const std::string& component)
{
    const QString group = mountPointGroup(component);
    return {settings.value(fullKey(group, QStringLiteral("channel")), QString()).toString().toStdString(),
        settings.value(fullKey(group, QStringLiteral("version")), QString()).toString().toStdString()};
}

std::vector<std::string> readComponentFiles(QSettings& settings, const std::string& component)
{
    std::vector<std::string> files;
    const int count = settings.beginReadArray(fullKey(filesGroup(component), filesArray));
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        files.push_back(settings.value(pathKey).toString().toStdString());
    }
    settings.endArray();
    return files;
}

RecordedSymlinks readComponentSymlinks(QSettings& settings, const std::string& component)
{
    RecordedSymlinks symlinks;
    const int count = settings.beginReadArray(fullKey(symlinksGroup(component), symlinksArray));
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        const std::string target = settings.value(targetKey).toString().toStdString();
        const std::string source = settings.value(sourceKey).toString().toStdString();
        symlinks.emplace(source, target);
    }
    settings.endArray();
    return symlinks;
}

void writeComponentFiles(QSettings& settings, const std::string& component, const std::vector<std::string>& files)
{
    const fundamentals::GroupOpener group(filesGroup(component), settings);
    settings.remove(QString());
    settings.beginWriteArray(filesArray);
    int index = 0;
    for (const auto& path : files) {
        settings.setArrayIndex(index++);
        settings.setValue(pathKey, QString::fromStdString(path));
    }
    settings.endArray();
}

void writeComponentSymlinks(QSettings& settings, const std::string& component, const RecordedSymlinks& symlinks)
{
    const fundamentals::GroupOpener group(symlinksGroup(component), settings);
    settings.remove(QString());
    settings.beginWriteArray(symlinksArray);
    int index = 0;
    for (const auto& [source, target] : symlinks) {
        settings.setArrayIndex(index++);
        settings.setValue(sourceKey, QString::fromStdString(source));
        settings.setValue(targetKey, QString::fromStdString(target));
    }
    settings.endArray();
}

} // namespace zel::updater_settings
