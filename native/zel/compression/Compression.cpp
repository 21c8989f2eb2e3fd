#include "zel/compression/Compression.h"

#include <fmt/format.h>

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace zel::compression {
namespace {

constexpr const char* compressionFailedFormat = "QByteArray compression failed. ZLib error code {}.";
constexpr const char* decompressionFailedFormat = "QByteArray decompression failed. ZLib error code {}.";
constexpr const char* outputTooLargeFormat = "QByteArray decompression failed. The output exceeds {} bytes.";

// The most a QByteArray can hold, less a little for its header.
constexpr std::int64_t maxByteArraySize = std::numeric_limits<int>::max() - 32;

[[noreturn]] void throwDecompressionFailed(int code)
{
    throw FailedCompressionError(fmt::format(fmt::runtime(decompressionFailedFormat), code));
}

// Ends the inflate stream whichever way the decompression leaves.
class InflateStream {
public:
    InflateStream()
    {
        const int result = inflateInit(&m_stream);
        if (result != Z_OK) {
            throwDecompressionFailed(result);
        }
    }
    ~InflateStream() { inflateEnd(&m_stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream{};
};

} // namespace

QByteArray compress(const QByteArray& bytes)
{
    const auto inputSize = static_cast<uLong>(bytes.size());
    uLongf compressedSize = compressBound(inputSize);
    // An input close to the largest array has a bound that no array can hold.
    if (compressedSize > static_cast<uLongf>(maxByteArraySize)) {
        throw FailedCompressionError(fmt::format(fmt::runtime(compressionFailedFormat), Z_BUF_ERROR));
    }
    QByteArray buffer(static_cast<int>(compressedSize), Qt::Uninitialized);
    const int result = ::compress(reinterpret_cast<Bytef*>(buffer.data()), &compressedSize,
        reinterpret_cast<const Bytef*>(bytes.constData()), inputSize);
    if (result != Z_OK) {
        throw FailedCompressionError(fmt::format(fmt::runtime(compressionFailedFormat), result));
    }
    buffer.truncate(static_cast<int>(compressedSize));
    return buffer;
}

QByteArray decompress(const QByteArray& compressed, std::int64_t maxOutputSize)
{
    const std::int64_t limit = std::clamp<std::int64_t>(maxOutputSize, 0, maxByteArraySize);

    InflateStream stream;
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream->avail_in = static_cast<uInt>(compressed.size());

    // One pass over the input; the output grows geometrically from twice the input size.
    std::int64_t capacity = std::min(std::max<std::int64_t>(std::int64_t{2} * compressed.size(), 64), limit);
    QByteArray output(static_cast<int>(capacity), Qt::Uninitialized);
    std::int64_t produced = 0;
    for (;;) {
        if (produced == capacity) {
            if (capacity >= limit) {
                // The stream may end exactly at the limit: look for one byte more.
                char probe = 0;
                stream->next_out = reinterpret_cast<Bytef*>(&probe);
                stream->avail_out = 1;
                const int result = inflate(stream.get(), Z_NO_FLUSH);
                if (result == Z_STREAM_END && stream->avail_out == 1) {
                    break;
                }
                if (result == Z_NEED_DICT) {
                    throwDecompressionFailed(Z_DATA_ERROR);
                }
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                    throwDecompressionFailed(result);
                }
                if (stream->avail_out == 1) {
                    // No progress at all: the input ended before the stream did.
                    throwDecompressionFailed(Z_DATA_ERROR);
                }
                throw FailedCompressionError(fmt::format(fmt::runtime(outputTooLargeFormat), limit));
            }
            capacity = std::min(capacity * 2, limit);
            output.resize(static_cast<int>(capacity));
        }
        stream->next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream->avail_out = static_cast<uInt>(capacity - produced);
        const int result = inflate(stream.get(), Z_NO_FLUSH);
        produced = capacity - stream->avail_out;
        if (result == Z_STREAM_END) {
            break;
        }
        if (result == Z_BUF_ERROR && stream->avail_in == 0) {
            // The input ended inside the stream: truncated data.
            throwDecompressionFailed(Z_DATA_ERROR);
        }
        if (result == Z_NEED_DICT) {
            // No dictionary is ever given, so such a stream is as unreadable as a corrupt one.
            throwDecompressionFailed(Z_DATA_ERROR);
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            throwDecompressionFailed(result);
        }
    }
    output.truncate(static_cast<int>(produced));
    return output;
}

} // namespace zel::compression
