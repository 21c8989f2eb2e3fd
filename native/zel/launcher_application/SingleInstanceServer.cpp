/*
 * Turns a remote shutdown call into the local initiateShutdown signal; whoever is connected does
 * the actual quitting.
 */
#include "zel/launcher_application/SingleInstanceServer.h"

#include "zel/logging/Logging.h"

namespace zel::launcher_application {

void SingleInstanceServer::shutdown()
{
    logging::logInformation("Received a shutdown command from another instance.");
    Q_EMIT initiateShutdown();
}

} // namespace zel::launcher_application
