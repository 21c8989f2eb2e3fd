#pragma once

#include "zel/updater_shared/UpdatableComponent.h"

#include <QtCore/QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zel::updater_shared {

class IProgressVisualization;

// Turns the byte counts of the component being worked on into one figure over all components.
// Worker thread only; the signals connected to it are direct calls there.
class ProgressNotificationHandler : public QObject {
    Q_OBJECT

public:
    struct ComponentProgressStruct {
        std::string componentId;
        std::uint64_t totalBytes = 0;
        std::uint64_t progressBytes = 0;
    };

    // One entry per component in map order; sets the range to the bytes of all their files.
    ProgressNotificationHandler(const std::map<std::string, std::shared_ptr<UpdatableComponent>>& components,
        IProgressVisualization& visualization);
    // Finishes the visualisation when progress was ever reported.
    ~ProgressNotificationHandler() override;

    // Set by the component manager before it works on a component.
    std::string currentComponent;

public slots:
    // The bytes of the current component done so far (a running total); ignored when no entry is
    // the current component.
    void handleComponentBytesUpdated(std::uint64_t progress);

private:
    std::vector<std::shared_ptr<ComponentProgressStruct>> m_components;
    IProgressVisualization& m_visualization;
    bool m_started = false;
};

} // namespace zel::updater_shared
