#pragma once

#include <utility>

namespace zel::service_library {

// The single owner of one system value (a descriptor, a block of memory). When the holder ends,
// or gives way to another value, its deleter is called with a reference to the held field; the
// deleter puts its empty value there before it releases, so a value is released exactly once.
// A deleter provides `Value`, `emptyValue` and `void operator()(Value&) const noexcept`.
template <typename Deleter>
class UniqueHolder {
public:
    using Value = typename Deleter::Value;

    UniqueHolder() noexcept
        : m_value(Deleter{}.emptyValue)
    {
    }

    explicit UniqueHolder(Value value, Deleter deleter = Deleter{}) noexcept
        : m_value(std::move(value))
        , m_deleter(std::move(deleter))
    {
    }

    UniqueHolder(UniqueHolder&& other) noexcept
        : m_value(std::exchange(other.m_value, other.m_deleter.emptyValue))
        , m_deleter(other.m_deleter)
    {
    }

    UniqueHolder& operator=(UniqueHolder&& other) noexcept
    {
        if (this != &other) {
            m_deleter(m_value);
            m_deleter = other.m_deleter;
            m_value = std::exchange(other.m_value, other.m_deleter.emptyValue);
        }
        return *this;
    }

    UniqueHolder(const UniqueHolder&) = delete;
    UniqueHolder& operator=(const UniqueHolder&) = delete;

    ~UniqueHolder() { m_deleter(m_value); }

    [[nodiscard]] const Value& get() const noexcept { return m_value; }

    // Gives the value up without releasing it.
    [[nodiscard]] Value release() noexcept { return std::exchange(m_value, m_deleter.emptyValue); }

    // Releases the held value and holds the new one.
    void reset(Value value) noexcept
    {
        m_deleter(m_value);
        m_value = std::move(value);
    }

private:
    Value m_value;
    Deleter m_deleter;
};

} // namespace zel::service_library
