/*
 * Stores a T in a union beside a flag, so that the value's lifetime is run by hand. A value is
 * begun by construct and ended by reset, which keep the flag in step; constructors that take a T
 * directly set both themselves. Copies, moves and the destructor are built on these two, and
 * value() checks the flag before it gives access.
 */
#pragma once

#include "zel/fundamentals/BadOptionalAccess.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace zel::fundamentals {

// A value or nothing. Unlike std::optional, moving from an Optional leaves the source empty, so
// a moved-from Optional never pretends to hold a value.
template <typename T>
class Optional {
public:
    // Begins no union member, so T needs no default constructor.
    Optional() noexcept { }

    Optional(const T& value)
        : m_value(value)
        , m_hasValue(true)
    {
    }

    Optional(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>)
        : m_value(std::move(value))
        , m_hasValue(true)
    {
    }

    // A copy of the pointee, or empty for a null pointer.
    explicit Optional(const T* pointer)
    {
        if (pointer != nullptr) {
            construct(*pointer);
        }
    }

    Optional(const Optional& other) requires std::is_copy_constructible_v<T>
    {
        if (other.m_hasValue) {
            construct(other.m_value);
        }
    }

    Optional(Optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
    {
        if (other.m_hasValue) {
            construct(std::move(other.m_value));
            // A moved-from T is still alive; reset destroys it and marks the source empty.
            other.reset();
        }
    }

    Optional& operator=(const Optional& other) requires std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>
    {
        if (this == &other) {
            return *this;
        }
        if (!other.m_hasValue) {
            reset();
        } else if (m_hasValue) {
            // Both sides hold a value, so T's own assignment is used; constructing over a living
            // value would skip its destructor.
            m_value = other.m_value;
        } else {
            construct(other.m_value);
        }
        return *this;
    }

    Optional& operator=(Optional&& other) noexcept(
        std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_assignable_v<T>)
    {
        // Without this check, a self-move would reach other.reset() and lose the value.
        if (this == &other) {
            return *this;
        }
        if (!other.m_hasValue) {
            reset();
        } else {
            if (m_hasValue) {
                m_value = std::move(other.m_value);
            } else {
                construct(std::move(other.m_value));
            }
            other.reset();
        }
        return *this;
    }

    // A union does not destroy its member by itself.
    ~Optional() { reset(); }

    [[nodiscard]] bool hasValue() const noexcept { return m_hasValue; }

    // Throw BadOptionalAccess when empty.
    [[nodiscard]] T& value() &
    {
        throwIfEmpty();
        return m_value;
    }

    [[nodiscard]] const T& value() const&
    {
        throwIfEmpty();
        return m_value;
    }

    // Gives a reference into this Optional, which must not outlive it. The flag stays set, even if
    // the caller moves the value out.
    [[nodiscard]] T&& value() &&
    {
        throwIfEmpty();
        return std::move(m_value);
    }

    void reset() noexcept
    {
        if (m_hasValue) {
            std::destroy_at(std::addressof(m_value));
            m_hasValue = false;
        }
    }

    [[nodiscard]] friend bool operator==(const Optional& left, const Optional& right) requires requires(const T& value)
    {
        value == value;
    }
    {
        if (left.m_hasValue != right.m_hasValue) {
            return false;
        }
        // The flags are equal here: two empty ones are equal, and the values are compared only
        // when both are alive.
        return !left.m_hasValue || left.m_value == right.m_value;
    }

private:
    template <typename... Args>
    void construct(Args&&... arguments)
    {
        // Call only while empty. The flag is set last, so if T's constructor throws, the Optional
        // stays empty and reset destroys nothing.
        std::construct_at(std::addressof(m_value), std::forward<Args>(arguments)...);
        m_hasValue = true;
    }

    void throwIfEmpty() const
    {
        if (!m_hasValue) {
            throw BadOptionalAccess();
        }
    }

    // The value is alive only while the flag is set.
    union {
        T m_value;
    };
    bool m_hasValue = false;
};

} // namespace zel::fundamentals
