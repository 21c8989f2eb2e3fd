/*
 * Provides the one SleepController shared by the process, built without a parent on first use.
 */
#include "zel/scheduling/SleepController.h"

namespace zel::scheduling {

SleepController::SleepController()
    : QObject(nullptr)
{
}

SleepController& processSleepController()
{
    static SleepController instance;
    return instance;
}

} // namespace zel::scheduling
