/*
 * Exercises compress and decompress as a pair, against zlib's own uncompress, and on input that
 * decompress has to refuse. Inputs that must come back unchanged go through the parameterised
 * round trip, from no bytes to ten megabytes. Refusals go through decompressionErrorMessage, which
 * turns the thrown error into text, so one comparison checks both that decompress threw and what
 * it said.
 */
#include "zel/compression/Compression.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

namespace zel::compression {
namespace {

// The seed is fixed, so each run tests the same bytes. Values spread evenly over 0 to 255 leave
// the compressor almost nothing to shorten.
QByteArray randomBytes(int size)
{
    std::mt19937 generator(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& value : bytes) {
        value = static_cast<char>(byte(generator));
    }
    return bytes;
}

// Gives "no error" when decompress succeeds. An exception of another type escapes and fails the
// calling test.
std::string decompressionErrorMessage(const QByteArray& input, std::int64_t maxOutputSize = defaultMaxDecompressedSize)
{
    try {
        (void)decompress(input, maxOutputSize);
    } catch (const FailedCompressionError& error) {
        return error.message();
    }
    return "no error";
}

struct RoundTripCase {
    const char* name;
    QByteArray bytes;
};

std::string roundTripCaseName(const ::testing::TestParamInfo<RoundTripCase>& info)
{
    return info.param.name;
}

class CompressionRoundTrip : public ::testing::TestWithParam<RoundTripCase> { };

TEST_P(CompressionRoundTrip, decompressGivesTheBytesBack)
{
    const QByteArray& original = GetParam().bytes;
    const QByteArray compressed = compress(original);
    EXPECT_EQ(decompress(compressed), original);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressionRoundTrip,
    ::testing::Values(RoundTripCase{"empty", QByteArray()}, RoundTripCase{"oneByte", QByteArray("x")},
        RoundTripCase{"text", QByteArray("{\"etag\":\"abc\",\"body\":\"a response body\"}")},
        RoundTripCase{"tenMegabytesOfOneByte", QByteArray(10 * 1024 * 1024, 'a')},
        RoundTripCase{"randomBytes", randomBytes(300 * 1024)}),
    roundTripCaseName);

// uncompress starts at the first byte, so a length prefix such as the one qCompress adds would
// make this fail.
TEST(Compress, givesAZlibStreamThatZlibItselfReads)
{
    const QByteArray original(5000, 'q');
    const QByteArray compressed = compress(original);
    ASSERT_LT(compressed.size(), original.size());

    QByteArray inflated(original.size(), Qt::Uninitialized);
    // In and out: the room in the buffer before the call, the number of bytes written after it.
    uLongf inflatedSize = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                  reinterpret_cast<const Bytef*>(compressed.constData()), static_cast<uLong>(compressed.size())),
        Z_OK);
    EXPECT_EQ(inflated.left(static_cast<int>(inflatedSize)), original);
}

TEST(Decompress, garbageGivesTheZlibDataErrorCode)
{
    EXPECT_EQ(decompressionErrorMessage(QByteArray("this is not a zlib stream")),
        "QByteArray decompression failed. ZLib error code -3.");
}

TEST(Decompress, emptyAndTruncatedInputsAreDataErrors)
{
    const QByteArray compressed = compress(randomBytes(4096));
    EXPECT_EQ(decompressionErrorMessage(QByteArray()), "QByteArray decompression failed. ZLib error code -3.");
    EXPECT_EQ(decompressionErrorMessage(compressed.left(compressed.size() / 2)),
        "QByteArray decompression failed. ZLib error code -3.");
    // Dropping one byte cuts into the checksum that ends the stream, so the input is refused even
    // though its payload data is whole.
    EXPECT_EQ(decompressionErrorMessage(compressed.left(compressed.size() - 1)),
        "QByteArray decompression failed. ZLib error code -3.");
}

TEST(Decompress, bytesAfterTheStreamAreIgnored)
{
    const QByteArray original("payload");
    EXPECT_EQ(decompress(compress(original) + QByteArray("trailing")), original);
}

TEST(Decompress, anOutputPastTheBoundIsRefused)
{
    // About 1 KB that inflates to 1 MB.
    const QByteArray bomb = compress(QByteArray(1024 * 1024, '\0'));
    ASSERT_LT(bomb.size(), 2048);

    // The output is 1048576 bytes, one more than this bound.
    EXPECT_EQ(decompressionErrorMessage(bomb, 1024 * 1024 - 1),
        "QByteArray decompression failed. The output exceeds 1048575 bytes.");
    EXPECT_EQ(decompressionErrorMessage(bomb, 1000), "QByteArray decompression failed. The output exceeds 1000 bytes.");
    EXPECT_EQ(decompressionErrorMessage(bomb, 0), "QByteArray decompression failed. The output exceeds 0 bytes.");
}

// The bound is inclusive, and a bound of 0 still admits an empty result.
TEST(Decompress, anOutputOfExactlyTheBoundIsAccepted)
{
    const QByteArray original(1024 * 1024, 'z');
    EXPECT_EQ(decompress(compress(original), original.size()), original);
    EXPECT_EQ(decompress(compress(QByteArray()), 0), QByteArray());
}

TEST(Decompress, theInputIsLeftUnchanged)
{
    const QByteArray compressed = compress(QByteArray("unchanged"));
    // Building from pointer and size makes a deep copy. A plain QByteArray copy would share the
    // buffer, so a write into that buffer would change both sides of the comparison.
    const QByteArray copy(compressed.constData(), compressed.size());
    (void)decompress(compressed);
    EXPECT_EQ(compressed, copy);
}

} // namespace
} // namespace zel::compression
