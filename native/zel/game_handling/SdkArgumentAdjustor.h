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

// What an adjustor asks for, taken on one thread and applied on another: an adjustor's answers
// may block (a store login), the list they change belongs to the main thread.
struct ArgumentChanges {
    QStringList toAdd;
    // Prefixes.
    QStringList toRemove;

    friend bool operator==(const ArgumentChanges&, const ArgumentChanges&) = default;
};

// The adjustor's two lists. Does not ask shouldAdjustArguments; may block as the adjustor does.
[[nodiscard]] ArgumentChanges argumentChanges(const SdkArgumentAdjustor& adjustor);

// The arguments changed: each argument to add that the list does not hold yet is appended, then
// the first argument starting with each prefix to remove goes, in the order of the prefixes.
[[nodiscard]] QStringList adjustedArguments(const ArgumentChanges& changes, QStringList arguments);
[[nodiscard]] QStringList adjustedArguments(const SdkArgumentAdjustor& adjustor, QStringList arguments);

} // namespace zel::game_handling
