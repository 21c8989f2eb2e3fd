/*
 * Applies a store's argument changes to a copy of the list and returns it. The adjustor overload
 * first takes both lists from the adjustor, then uses the same code.
 */
#include "zel/game_handling/SdkArgumentAdjustor.h"

#include <utility>

namespace zel::game_handling {

ArgumentChanges argumentChanges(const SdkArgumentAdjustor& adjustor)
{
    return ArgumentChanges{adjustor.argumentsToAdd(), adjustor.argumentsToRemove()};
}

QStringList adjustedArguments(const SdkArgumentAdjustor& adjustor, QStringList arguments)
{
    return adjustedArguments(argumentChanges(adjustor), std::move(arguments));
}

QStringList adjustedArguments(const ArgumentChanges& changes, QStringList arguments)
{
    for (const QString& argument : changes.toAdd) {
        if (!arguments.contains(argument, Qt::CaseSensitive)) {
            arguments.append(argument);
        }
    }
    // Runs after the additions, so with "-x=0" present, adding "-x=1" and removing prefix "-x"
    // leaves "-x=1".
    for (const QString& prefix : changes.toRemove) {
        for (auto position = arguments.begin(); position != arguments.end(); ++position) {
            if (position->startsWith(prefix, Qt::CaseSensitive)) {
                arguments.erase(position);
                // The erase invalidates the iterator, so the loop must end here.
                break;
            }
        }
    }
    return arguments;
}

} // namespace zel::game_handling
