#pragma once

#include "zel/environment/TextIdentifier.h"

#include <QtCore/QMetaType>

namespace zel::configuration {

namespace internals {
struct ExecutableDescriptionTag;
} // namespace internals

// The description under which the game installation lists one of its executables: the key of the
// executables, the fallback and the last-played value. Any text, compared case-sensitively.
using ExecutableDescription = environment::TextIdentifier<internals::ExecutableDescriptionTag>;

// Registers the type with Qt so that it travels in queued signals. Call once at start-up, on the
// main thread.
void registerExecutableDescriptionMetaType();

} // namespace zel::configuration

Q_DECLARE_METATYPE(zel::configuration::ExecutableDescription)
