#include "zel/updater_settings/ComponentRecords.h"

#include "zel/fundamentals/GroupOpener.h"
#include "zel/logging/Logging.h"

#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <algorithm>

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

// The size of the array, once opened for reading; 0 after a warning when the file declares more
// entries than it holds. The size is outside input: a damaged one must not read for hours.
int beginCheckedReadArray(QSettings& settings, const QString& array)
{
    QStringList entries;
    {
        const fundamentals::GroupOpener group(array, settings);
        entries = settings.childGroups();
    }
    const int declared = settings.beginReadArray(array);
    const auto present = std::count_if(entries.begin(), entries.end(), [declared](const QString& name) {
        bool isNumber = false;
        const int index = name.toInt(&isNumber, 10);
        return isNumber && index >= 1 && index <= declared && name == QString::number(index);
    });
    if (present < declared) {
        logging::logWarning("The record '{}' in self-update.ini declares {} entries but holds {}; it is read as empty.",
            array.toStdString(), declared, present);
        return 0;
    }
    return declared;
}

bool isSeparator(char character)
{
    return character == '/' || character == '\\';
}

} // namespace

std::string slashSeparatedPath(std::string_view path)
{
    std::string normal = !path.empty() && isSeparator(path.front()) ? "/" : "";
    std::size_t start = 0;
    while (start < path.size()) {
        const auto end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            if (!normal.empty() && normal.back() != '/') {
                normal += '/';
            }
            normal += segment;
        }
        start = end + 1;
    }
    return normal;
}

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
    const int count = beginCheckedReadArray(settings, fullKey(filesGroup(component), filesArray));
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        files.push_back(slashSeparatedPath(settings.value(pathKey).toString().toStdString()));
    }
    settings.endArray();
    return files;
}

RecordedSymlinks readComponentSymlinks(QSettings& settings, const std::string& component)
{
    RecordedSymlinks symlinks;
    const int count = beginCheckedReadArray(settings, fullKey(symlinksGroup(component), symlinksArray));
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        const std::string target = settings.value(targetKey).toString().toStdString();
        const std::string source = slashSeparatedPath(settings.value(sourceKey).toString().toStdString());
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
