#pragma once

#include "rep_ZelSingleInstance_source.h"

namespace zel::launcher_application {

// The running launcher's answer to a starting launcher that asks it to quit. Lives on the main
// thread; the request arrives through its event loop.
class SingleInstanceServer : public ZelSingleInstanceSimpleSource {
    Q_OBJECT

public:
    using ZelSingleInstanceSimpleSource::ZelSingleInstanceSimpleSource;

public Q_SLOTS:
    void shutdown() override;

Q_SIGNALS:
    void initiateShutdown();
};

} // namespace zel::launcher_application
