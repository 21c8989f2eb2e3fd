#pragma once

// The launcher's own arguments that the Epic launcher fills when it starts the launcher, and the
// log form of the Epic launcher's authentication arguments.

#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>

namespace zel::epic_handling {

inline constexpr const char* exchangeCodeFlag = "-AUTH_PASSWORD";
inline constexpr const char* sandboxIdFlag = "-epicsandboxid";

// The value of the first argument that starts with the flag (case-sensitive): the text between
// its first "=" and the next "=" or the end, in UTF-8. Empty when no argument starts with the
// flag, or when the first that does holds no "=" (logged).
[[nodiscard]] fundamentals::Optional<std::string> argumentValue(const QStringList& arguments, const QString& flag);
[[nodiscard]] fundamentals::Optional<std::string> exchangeCodeArgument(const QStringList& arguments);
[[nodiscard]] fundamentals::Optional<std::string> sandboxIdArgument(const QStringList& arguments);

// How an argument may be logged: an argument starting with "-AUTH_" carries a credential after
// its "=", which is shortened; every other argument is kept. The process gets them unchanged.
[[nodiscard]] QString loggableArgument(const QString& argument);
[[nodiscard]] QStringList loggableArguments(const QStringList& arguments);

} // namespace zel::epic_handling
