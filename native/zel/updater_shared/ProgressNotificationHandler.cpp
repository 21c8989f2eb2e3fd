/*
 * Adds the byte counts of single components up into one progress figure. The constructor fixes the
 * entries and the range. After that, currentComponent must be set before a component's counts
 * arrive, since handleComponentBytesUpdated stores the count under that name and shows the sum of
 * all entries. The first count stored starts the display, and only a started display is finished
 * by the destructor.
 */
#include "zel/updater_shared/ProgressNotificationHandler.h"

#include "zel/updater_shared/IProgressVisualization.h"

namespace zel::updater_shared {

ProgressNotificationHandler::ProgressNotificationHandler(
    const std::map<std::string, std::shared_ptr<UpdatableComponent>>& components, IProgressVisualization& visualization)
    : m_visualization(visualization)
{
    std::uint64_t total = 0;
    for (const auto& [id, component] : components) {
        auto entry = std::make_shared<ComponentProgressStruct>();
        entry->componentId = component->id;
        for (const auto& file : component->files) {
            entry->totalBytes += file->size;
        }
        total += entry->totalBytes;
        m_components.push_back(std::move(entry));
    }
    m_visualization.setRange(0, total);
}

ProgressNotificationHandler::~ProgressNotificationHandler()
{
    if (m_started) {
        m_visualization.finish();
    }
}

void ProgressNotificationHandler::handleComponentBytesUpdated(std::uint64_t progress)
{
    std::shared_ptr<ComponentProgressStruct> current;
    for (const auto& entry : m_components) {
        if (entry->componentId == currentComponent) {
            current = entry;
            break;
        }
    }
    if (!current) {
        return;
    }
    // Replaced, not added: after 100 for one component, then 30 and 50 for the next, the sum is
    // 150.
    current->progressBytes = progress;
    std::uint64_t sum = 0;
    for (const auto& entry : m_components) {
        sum += entry->progressBytes;
    }
    if (!m_started) {
        m_visualization.start();
        m_started = true;
    }
    m_visualization.setProgress(sum);
}

} // namespace zel::updater_shared
