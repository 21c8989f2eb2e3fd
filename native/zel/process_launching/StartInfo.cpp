/*
 * Builds the one-line description of a start info that the launcher's log messages show through
 * the fmt formatter.
 */
#include "zel/process_launching/StartInfo.h"

namespace zel::process_launching {

std::string toString(const StartInfo& startInfo)
{
    // Doubled braces print as single ones around the arguments.
    return fmt::format(
        "Command: {}, Initial Directory: {}, Elevation Mode: {}, Arguments: {{ {} }}, Success Range: {}.",
        startInfo.command, startInfo.initialDirectory, startInfo.elevationMode, argumentsToText(startInfo.arguments),
        startInfo.successRange);
}

} // namespace zel::process_launching
