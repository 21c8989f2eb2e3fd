#pragma once

#include "zel/fundamentals/SupportedPlatform.h"

#include <QtCore/QStringList>

namespace zel::game_handling {

// What one store wants changed in the initial game's arguments. The application asks for the
// lists only when shouldAdjustArguments is true.
class SdkArgumentAdjustor {
public:
    virtual ~SdkArgumentAdjustor() = default;

    [[nodiscard]] virtual fundamentals::SupportedPlatform platform() const = 0;
    [[nodiscard]] virtual bool shouldAdjustArguments() const = 0;
    // Appended unless the list already holds them (case-sensitive).
    [[nodiscard]] virtual QStringList argumentsToAdd() const = 0;
    // Prefixes: the first argument starting with each one (case-sensitive) is removed.
    [[nodiscard]] virtual QStringList argumentsToRemove() const = 0;

protected:
    SdkArgumentAdjustor() = default;
    SdkArgumentAdjustor(const SdkArgumentAdjustor&) = default;
    SdkArgumentAdjustor& operator=(const SdkArgumentAdjustor&) = default;
};

// The arguments changed as the adjustor asks: each argument to add that the list does not hold
// yet is appended, then the first argument starting with each prefix to remove goes, in the
// order of the prefixes. Does not ask shouldAdjustArguments.
[[nodiscard]] QStringList adjustedArguments(const SdkArgumentAdjustor& adjustor, QStringList arguments);

} // namespace zel::game_handling
