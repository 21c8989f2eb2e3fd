#pragma once

#include "zel/fundamentals/optional/Optional.h"

namespace zel::fundamentals {

// A value that may be missing, held by a nullable pointer to it rather than as a copy: for
// writing a text that may not exist with the grammar of Optional without copying it. The pointee
// must outlive the reference.
template <typename T>
class OptionalReference {
public:
    constexpr OptionalReference() noexcept = default;
    constexpr OptionalReference(const T* pointer) noexcept
        : m_pointer(pointer)
    {
    }

    [[nodiscard]] constexpr bool hasValue() const noexcept { return m_pointer != nullptr; }
    // Throws BadOptionalAccess for a null pointer.
    [[nodiscard]] const T& value() const
    {
        if (m_pointer == nullptr) {
            throw BadOptionalAccess();
        }
        return *m_pointer;
    }
    [[nodiscard]] constexpr const T* pointer() const noexcept { return m_pointer; }

private:
    const T* m_pointer = nullptr;
};

} // namespace zel::fundamentals

template <typename T>
struct fmt::formatter<zel::fundamentals::OptionalReference<T>> : zel::fundamentals::internals::OptionalFormatter<T> {
    template <typename FormatContext>
    auto format(const zel::fundamentals::OptionalReference<T>& reference, FormatContext& context) const
        -> decltype(context.out())
    {
        return this->formatValue(reference.pointer(), context);
    }
};
