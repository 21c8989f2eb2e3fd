#include "zel/settings/internals/HeldValues.h"

#include "zel/settings/SettingsFileFormat.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace zel::settings::internals {
namespace {

// More groups than any caller opens: a level that does not shorten the group is not one of them.
constexpr int deepestGroup = 64;

} // namespace

QSettings::SettingsMap heldValues(QSettings& settings)
{
    // Left level by level and entered again the same way: the door may have handed a kept object out
    // again to a caller inside them.
    QStringList levels;
    for (int depth = 0; depth < deepestGroup && !settings.group().isEmpty(); ++depth) {
        const QString inner = settings.group();
        settings.endGroup();
        const QString outer = settings.group();
        levels.prepend(outer.isEmpty() ? inner : inner.mid(outer.size() + 1));
    }
    QSettings::SettingsMap held;
    for (const QString& key : settings.allKeys()) {
        held.insert(key, settings.value(key));
    }
    for (const QString& level : levels) {
        settings.beginGroup(level);
    }
    return held;
}

QByteArray heldText(QSettings& settings)
{
    return settingsText(heldValues(settings));
}

} // namespace zel::settings::internals
