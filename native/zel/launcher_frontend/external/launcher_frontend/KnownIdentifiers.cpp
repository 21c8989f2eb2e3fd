/*
 * Wraps text in its id type, looks it up among the known ids and returns it only when found.
 * Otherwise a TracedError quoting the text leaves the function, so callers need no check of the
 * result.
 */
#include "zel/launcher_frontend/external/launcher_frontend/KnownIdentifiers.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/TextFormatters.h"

#include <fmt/format.h>

namespace zel::launcher_frontend {

using environment::ZelDlcId;
using environment::ZelGameId;

ZelGameId knownGameId(const QString& text)
{
    ZelGameId game(text);
    if (!environment::isKnownGameId(game)) {
        throw error_handling::TracedError(fmt::format("The ZEL Game ID '{}' is not a known game.", text));
    }
    return game;
}

ZelDlcId knownDlcId(const QString& text)
{
    ZelDlcId dlc(text);
    if (!environment::isKnownDlcId(dlc)) {
        throw error_handling::TracedError(fmt::format("The ZEL DLC ID '{}' is not a known DLC.", text));
    }
    return dlc;
}

} // namespace zel::launcher_frontend
