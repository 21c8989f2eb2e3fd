#include "zel/settings/KeptSettings.h"

#include "zel/settings/SettingsLockWait.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zel::settings {
namespace {

class KeptObjects {
public:
    void keep(QSettings& settings)
    {
        const std::lock_guard guard(m_lock);
        if (!containsLocked(settings)) {
            m_objects.emplace_back(&settings);
        }
        auto& first = m_firstOfFile[settings.fileName()];
        if (first.isNull()) {
            first = &settings;
        }
    }

    [[nodiscard]] bool contains(const QSettings& settings)
    {
        const std::lock_guard guard(m_lock);
        return containsLocked(settings);
    }

    [[nodiscard]] bool firstEnd(const QSettings& settings)
    {
        const std::lock_guard guard(m_lock);
        return m_ended.insert(&settings).second;
    }

    [[nodiscard]] QSettings* firstOf(const QString& file)
    {
        const std::lock_guard guard(m_lock);
        const auto found = m_firstOfFile.find(file);
        return found == m_firstOfFile.end() ? nullptr : found->second.data();
    }

private:
    bool containsLocked(const QSettings& settings) const
    {
        return std::any_of(m_objects.begin(), m_objects.end(),
            [&settings](const QPointer<QSettings>& kept) { return kept.data() == &settings; });
    }

    // Guards both members. The pointers tell when a test deletes an object of its own.
    std::mutex m_lock;
    std::vector<QPointer<QSettings>> m_objects;
    std::map<QString, QPointer<QSettings>> m_firstOfFile;
    // Never deleted while the process runs, so never the address of another.
    std::set<const QSettings*> m_ended;
};

KeptObjects& keptObjects()
{
    // Never destroyed: the objects it names live to the end of the process.
    static auto* objects = new KeptObjects;
    return *objects;
}

} // namespace

void keepForTheRun(QSettings& settings) noexcept
{
    stopLaterWritesOf(settings);
    try {
        keptObjects().keep(settings);
    } catch (const std::exception&) {
        // Not handed out again: a later object on the file reads it anew.
    }
}

bool isKeptForTheRun(const QSettings& settings) noexcept
{
    try {
        return keptObjects().contains(settings);
    } catch (const std::exception&) {
        return false;
    }
}

bool isFirstEndOfKept(const QSettings& settings) noexcept
{
    try {
        return keptObjects().firstEnd(settings);
    } catch (const std::exception&) {
        return false;
    }
}

QSettings* keptSettingsOf(const QString& file) noexcept
{
    try {
        return keptObjects().firstOf(file);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace zel::settings
