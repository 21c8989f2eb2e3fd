#pragma once

// The page's game and DLC ids checked against the ones the launcher knows (the tables beside the
// identifiers in environment) before they reach a detector, a launcher or a store, so that a
// made-up id never becomes a store address or a command line.

#include "zel/environment/ZelIdentifiers.h"

#include <QtCore/QString>

namespace zel::launcher_frontend {

// The id when it is one of the known games; throws TracedError otherwise.
[[nodiscard]] environment::ZelGameId knownGameId(const QString& text);

// The id when it is one of the known DLCs; throws TracedError otherwise.
[[nodiscard]] environment::ZelDlcId knownDlcId(const QString& text);

} // namespace zel::launcher_frontend
