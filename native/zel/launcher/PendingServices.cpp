#include "zel/launcher/PendingServices.h"

namespace zel::launcher {

// Without the sender set-up no sender is installed, and reports are dropped where they are
// scheduled, the crash report included.
void setUpProblemReportSender() { }

// Until the remote configuration exists nothing reads it.
void setDefaultRemoteConfiguration() { }

// Until the save reader exists the window shows no character.
fundamentals::Optional<QString> readNewestSaveCharacterData()
{
    return {};
}

} // namespace zel::launcher
