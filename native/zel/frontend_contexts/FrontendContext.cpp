/*
 * Logs a trace line when a context is destroyed, before QObject's destructor runs.
 */
#include "zel/frontend_contexts/FrontendContext.h"

#include "zel/logging/Logging.h"

namespace zel::frontend_contexts {

FrontendContext::~FrontendContext()
{
    logging::logTrace("Destroying a front-end context.");
}

} // namespace zel::frontend_contexts
