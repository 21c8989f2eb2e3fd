#pragma once

// zlib streams of Qt byte arrays. Both functions keep no state and may run on any thread; the
// input is never changed.

#include "zel/error_handling/TracedError.h"

#include <QtCore/QByteArray>

#include <cstdint>

namespace zel::compression {

class FailedCompressionError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// The largest output decompress gives by default: far above any cached response body, well
// below what a QByteArray can hold.
inline constexpr std::int64_t defaultMaxDecompressedSize = std::int64_t{1} << 30;

// The zlib stream of the bytes at the default level. Throws FailedCompressionError.
[[nodiscard]] QByteArray compress(const QByteArray& bytes);

// The bytes of a zlib stream. Bytes after the end of the stream are ignored. Throws
// FailedCompressionError for bytes that are not a whole zlib stream, and when the output
// would grow past maxOutputSize bytes (so a corrupt or hostile input cannot exhaust memory).
[[nodiscard]] QByteArray decompress(
    const QByteArray& compressed, std::int64_t maxOutputSize = defaultMaxDecompressedSize);

} // namespace zel::compression
