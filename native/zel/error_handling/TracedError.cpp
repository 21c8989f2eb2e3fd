/*
 * Builds errors that record the raw addresses of their call stack at construction and turn them
 * into text only when somebody reads it. The constructors capture the frames, what() composes the
 * full text through stackTrace(), and both texts are cached in the object. Copying and assignment
 * carry over the frames and the cause's description but not the cached texts.
 */
#include "zel/error_handling/TracedError.h"

#include "zel/error_handling/StackTrace.h"

#include <Poco/Exception.h>

#include <mutex>

namespace zel::error_handling {
namespace {

// Serialises the composition of what() texts; taken before the stack mutex, never after it.
std::mutex& textMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string describeRootException(const std::exception& cause)
{
    if (const auto* pocoException = dynamic_cast<const Poco::Exception*>(&cause)) {
        // POCO's what() is the exception's name: "message (name)".
        return pocoException->message() + " (" + pocoException->what() + ")";
    }
    return cause.what();
}

// The cause's own dynamic type comes first, then the types it had gathered itself. Wrapping a
// TracedError that wraps a std::runtime_error thus gives the list TracedError, std::runtime_error.
std::vector<std::type_index> rootCauseTypesOf(const std::exception& cause)
{
    std::vector<std::type_index> types{std::type_index(typeid(cause))};
    if (const auto* traced = dynamic_cast<const TracedError*>(&cause)) {
        types.insert(types.end(), traced->rootCauseTypes().begin(), traced->rootCauseTypes().end());
    }
    return types;
}

} // namespace

TracedError::TracedError(std::string message)
    : m_message(std::move(message))
{
    m_frameCount = internals::captureStackTrace(m_frames.data(), maxFrames, m_framesToSkip);
}

// Only the text and the types of the cause are kept, so it may be destroyed once the constructor
// returns.
TracedError::TracedError(std::string message, const std::exception& cause)
    : m_message(std::move(message))
    , m_rootException(describeRootException(cause))
    , m_rootCauseTypes(rootCauseTypesOf(cause))
{
    m_frameCount = internals::captureStackTrace(m_frames.data(), maxFrames, m_framesToSkip);
}

TracedError::TracedError(const TracedError& other)
    : std::exception(other)
    , m_message(other.m_message)
    , m_rootException(other.m_rootException)
    , m_rootCauseTypes(other.m_rootCauseTypes)
    , m_frames(other.m_frames)
    , m_frameCount(other.m_frameCount)
    , m_framesToSkip(other.m_framesToSkip)
{
}

TracedError& TracedError::operator=(const TracedError& other)
{
    if (this != &other) {
        std::exception::operator=(other);
        m_message = other.m_message;
        m_rootException = other.m_rootException;
        m_rootCauseTypes = other.m_rootCauseTypes;
        // Both cached texts must go, or this object would go on showing its former message and
        // trace. Pointers that what() returned earlier are no longer valid after this.
        m_stackText.clear();
        m_frames = other.m_frames;
        m_frameCount = other.m_frameCount;
        m_framesToSkip = other.m_framesToSkip;
        m_composedText.clear();
    }
    return *this;
}

TracedError::~TracedError() = default;

const std::string& TracedError::stackTrace() const
{
    // An empty result does not count as cached, so a trace that could not be formatted is tried
    // again on the next call.
    if (m_stackText.empty()) {
        m_stackText = internals::formatStackTrace(m_frames.data(), m_frameCount);
    }
    return m_stackText;
}

const char* TracedError::what() const noexcept
{
    try {
        const std::lock_guard lock(textMutex());
        // The text is composed once, so later calls return the same pointer without symbolising
        // again.
        if (m_composedText.empty()) {
            std::string text = "Error Message: " + m_message;
            if (!m_rootException.empty()) {
                text += "\nRoot Exception: " + m_rootException;
            }
            text += "\n\t\tStack Trace\n";
            text += stackTrace();
            text += "\t\t-----\n";
            m_composedText = std::move(text);
        }
        return m_composedText.c_str();
    } catch (...) {
        // Out of memory or a failed lock: the message alone is better than nothing.
        return m_message.c_str();
    }
}

} // namespace zel::error_handling
