#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace zel::error_handling {

// Base of every error the system throws: a message, the text of the exception that caused it
// and the call stack at construction. The stack is captured as raw addresses, which is cheap,
// and symbolised only when asked for.
class TracedError : public std::exception {
public:
    static constexpr std::uint16_t maxFrames = 128;

    explicit TracedError(std::string message);
    // Used inside a handler to wrap the caught exception into the area's own error.
    TracedError(std::string message, const std::exception& cause);

    // Copies start again from the captured frames: the texts are made anew on demand.
    TracedError(const TracedError& other);
    TracedError& operator=(const TracedError& other);
    ~TracedError() override;

    // "Error Message: ", the message, the root exception when there is one, then the trace.
    // Made on the first call and kept while the object lives.
    [[nodiscard]] const char* what() const noexcept override;
    [[nodiscard]] const std::string& message() const noexcept { return m_message; }
    [[nodiscard]] const std::string& rootException() const noexcept { return m_rootException; }
    // One line per frame, innermost first; made on the first call that yields a text.
    [[nodiscard]] const std::string& stackTrace() const;
    // The dynamic type of the cause and, when the cause is itself a TracedError, its own
    // root-cause types: what a handler tests to tell, say, a locked database inside a wrapped error.
    [[nodiscard]] const std::vector<std::type_index>& rootCauseTypes() const noexcept { return m_rootCauseTypes; }
    template <typename Cause>
    [[nodiscard]] bool hasRootCause() const noexcept
    {
        for (const std::type_index& type : m_rootCauseTypes) {
            if (type == std::type_index(typeid(Cause))) {
                return true;
            }
        }
        return false;
    }

private:
    std::string m_message;
    std::string m_rootException;
    std::vector<std::type_index> m_rootCauseTypes;
    mutable std::string m_stackText;
    std::array<void*, maxFrames> m_frames{};
    std::uint16_t m_frameCount = 0;
    // The capture routine and this constructor.
    std::uint16_t m_framesToSkip = 2;
    mutable std::string m_composedText;
};

// The error the user must act on; its message is addressed to the user.
class NonRecoverableErrorNotification : public TracedError {
public:
    using TracedError::TracedError;
};

} // namespace zel::error_handling
