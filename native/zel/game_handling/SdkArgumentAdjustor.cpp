#include "zel/game_handling/SdkArgumentAdjustor.h"

namespace zel::game_handling {

QStringList adjustedArguments(const SdkArgumentAdjustor& adjustor, QStringList arguments)
{
    for (const QString& argument : adjustor.argumentsToAdd()) {
        if (!arguments.contains(argument, Qt::CaseSensitive)) {
            arguments.append(argument);
        }
    }
    for (const QString& prefix : adjustor.argumentsToRemove()) {
        for (auto position = arguments.begin(); position != arguments.end(); ++position) {
            if (position->startsWith(prefix, Qt::CaseSensitive)) {
                arguments.erase(position);
                break;
            }
        }
    }
    return arguments;
}

} // namespace zel::game_handling
