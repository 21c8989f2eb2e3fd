#include "zel/settings/SettingsFileSaving.h"

#include "zel/file_system/WriteRefusal.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/internals/AskedWrites.h"
#include "zel/settings/internals/FileRecords.h"

#include <string>
#include <system_error>

namespace zel::settings {

bool saveSettingsFile(QSettings& settings)
{
    return saveSettingsFile(settings, processLockWait());
}

bool saveSettingsFile(QSettings& settings, const LockWait& wait)
{
    return internals::saveSettingsFile(settings, wait, internals::Asked::ByTheProgram);
}

bool internals::saveSettingsFile(QSettings& settings, const LockWait& wait, Asked asked)
{
    if (writeSettingsFile(settings, wait, asked)) {
        return true;
    }
    const QString file = settings.fileName();
    // A write given up on another writer's lock or turn was said with it as its reason.
    if (lastGiveUp(file) == GiveUp::None && isFirstFailureLine(file)) {
        // The settings object keeps no error number: the system is asked again.
        const std::error_code refusal = file_system::refusalToWrite(file.toStdString());
        logging::logError("The settings file '{}' could not be saved. {}", file,
            refusal ? refusal.message() : std::string("The system gave no reason."));
    }
    return false;
}

} // namespace zel::settings
