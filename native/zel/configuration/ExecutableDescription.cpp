/*
 * Hands the executable description type to Qt's run-time type registry.
 */
#include "zel/configuration/ExecutableDescription.h"

namespace zel::configuration {

void registerExecutableDescriptionMetaType()
{
    qRegisterMetaType<ExecutableDescription>();
}

} // namespace zel::configuration
