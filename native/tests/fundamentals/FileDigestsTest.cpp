/*
 * Checks the file digests against published values for tiny inputs and against Qt's own hash for
 * large ones. Each test writes its bytes to a temporary folder, hashes the file by path and
 * compares lowercase hex texts. The inputs are sized so that chunked reading, ranges and bytes
 * added in pieces must agree with one hash over the whole input. The remaining tests cover paths
 * that cannot be hashed, a raised abort signal and the comparison with an expected digest.
 */
#include "zel/fundamentals/FileDigests.h"

#include "tests/support/common/TemporaryFolder.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/signals/AbortReason.h"
#include "zel/fundamentals/signals/AbortSignal.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace zel::fundamentals {
namespace {

using test_support::TemporaryFolder;

// The independent reference: Qt hashes the bytes in memory in a single call, and toHex gives
// lowercase digits as the tested functions do.
std::string qtDigest(const std::string& bytes, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), algorithm).toHex().toStdString();
}

// Not a multiple of any buffer size, so the last chunk is a short one.
std::string largeContents()
{
    // 3145745 bytes, which is 17 past a multiple of 1 MiB.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // The term index * 131 alone would repeat every 256 bytes. With index / 7 added the
        // pattern repeats after 7 * 256 = 1792 bytes, which divides neither 4096 nor 1 MiB, so
        // neighbouring blocks of those sizes differ and a block read twice or out of order changes
        // the digest.
        bytes[index] = static_cast<char>((index * 131 + index / 7) & 0xff);
    }
    return bytes;
}

struct KnownDigest {
    std::string contents;
    std::string md5;
    std::string sha256;
};

TEST(FileDigestsTest, knownInputsGiveTheirLowercaseDigests)
{
    const TemporaryFolder folder;
    const AbortSignal signal;
    const KnownDigest cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const KnownDigest& known : cases) {
        const std::string path = folder.writeFile("known", known.contents);
        EXPECT_EQ(md5OfWholeFile(path, signal), known.md5) << known.contents;
        EXPECT_EQ(sha256OfFile(path, signal), known.sha256) << known.contents;
    }
}

TEST(FileDigestsTest, largeFileIsStreamedToTheSameDigestAsTheWholeInput)
{
    const TemporaryFolder folder;
    const AbortSignal signal;
    const std::string contents = largeContents();
    const std::string path = folder.writeFile("large.bin", contents);

    EXPECT_EQ(md5OfWholeFile(path, signal), qtDigest(contents, QCryptographicHash::Md5));
    EXPECT_EQ(sha256OfFile(path, signal), qtDigest(contents, QCryptographicHash::Sha256));
}

TEST(FileDigestsTest, sizesAroundTheReadBufferGiveTheDigestOfTheWholeFile)
{
    const TemporaryFolder folder;
    const AbortSignal signal;
    const std::string contents = largeContents();
    // One below, at and one above 4096 and 1 MiB, where a wrong loop end would drop or repeat
    // bytes. The size in the failure text tells which edge broke.
    for (const std::size_t size : {1UL, 4095UL, 4096UL, 4097UL, 1048575UL, 1048576UL, 1048577UL}) {
        const std::string part = contents.substr(0, size);
        const std::string path = folder.writeFile("sized.bin", part);
        EXPECT_EQ(md5OfWholeFile(path, signal), qtDigest(part, QCryptographicHash::Md5)) << size;
        EXPECT_EQ(sha256OfFile(path, signal), qtDigest(part, QCryptographicHash::Sha256)) << size;
    }
}

TEST(FileDigestsTest, rangeCoversOnlyItsBytesAndStopsAtTheEnd)
{
    const TemporaryFolder folder;
    const AbortSignal signal;
    const std::string contents = largeContents();
    const std::string path = folder.writeFile("large.bin", contents);

    // The arguments are offset and length, not offset and end: this covers bytes 1000 to 2098151,
    // well inside the file.
    EXPECT_EQ(md5OfFile(path, 1000, 2 * 1024 * 1024, signal),
        qtDigest(contents.substr(1000, 2 * 1024 * 1024), QCryptographicHash::Md5));
    // Asks for five bytes more than remain after offset 5. The digest then covers the bytes that
    // exist, and the short range is no error.
    EXPECT_EQ(md5OfFile(path, 5, contents.size(), signal), qtDigest(contents.substr(5), QCryptographicHash::Md5));
}

// Bytes given in pieces of any size digest as the file of those bytes does.
TEST(FileDigestsTest, contentDigestOfPiecesIsTheDigestOfTheFileOfThoseBytes)
{
    const TemporaryFolder folder;
    const AbortSignal signal;
    const std::string contents = largeContents();
    const std::string path = folder.writeFile("pieces.bin", contents);
    for (const std::size_t piece : {1UL, 4097UL, 65536UL, contents.size()}) {
        ContentDigest md5(ContentDigest::Kind::Md5);
        ContentDigest sha256(ContentDigest::Kind::Sha256);
        for (std::size_t offset = 0; offset < contents.size(); offset += piece) {
            // With pieces of 65536 the last one holds only 17 bytes. Without the minimum, add
            // would read past the end of the contents.
            const std::size_t count = std::min(piece, contents.size() - offset);
            md5.add(contents.data() + offset, count);
            sha256.add(contents.data() + offset, count);
        }
        EXPECT_EQ(md5.hexText(), md5OfWholeFile(path, signal)) << piece;
        EXPECT_EQ(sha256.hexText(), sha256OfFile(path, signal)) << piece;
    }
    // With nothing added the digest is the MD5 of no bytes, the same text the first test expects
    // for an empty file.
    EXPECT_EQ(ContentDigest(ContentDigest::Kind::Md5).hexText(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileDigestsTest, unreadablePathsThrowWithTheirReason)
{
    const TemporaryFolder folder;
    const AbortSignal signal;
    const std::string missing = folder.filePath("missing");

    EXPECT_THROW((void)md5OfWholeFile(missing, signal), error_handling::TracedError);
    EXPECT_THROW((void)sha256OfFile(missing, signal), error_handling::TracedError);
    try {
        (void)md5OfFile(missing, 0, 1, signal);
        // FAIL returns from the test, so the directory case below does not run when this call
        // throws nothing.
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to open the file, " + missing + ", while attempting to hash it.");
    }
    // A directory exists but cannot be hashed, and its message differs from that of a path that
    // cannot be opened.
    try {
        (void)md5OfFile(folder.path(), 0, 1, signal);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "The path, " + folder.path() + ", is a directory while expecting a file to hash.");
    }
}

TEST(FileDigestsTest, raisedAbortSignalGivesTheEmptyDigest)
{
    const TemporaryFolder folder;
    AbortSignal signal;
    // Raised before the first call, with a file that exists, so the result comes from the signal
    // and not from a failed open.
    signal.abort(AbortReason::ClientShutdown);
    const std::string path = folder.writeFile("file", "abc");

    EXPECT_EQ(md5OfWholeFile(path, signal), "");
    EXPECT_EQ(sha256OfFile(path, signal), "");
}

TEST(FileDigestsTest, verifyHashComparesTextsExactly)
{
    const TemporaryFolder folder;
    const std::string path = folder.writeFile("file", "abc");
    const std::string sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = sha256;
    for (char& character : upper) {
        // std::toupper is undefined for negative values, which a plain char may hold, hence the
        // cast to unsigned char first.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }

    EXPECT_TRUE(verifyHash(path, sha256, sha256OfFile));
    // The same digest in capitals is refused, since the texts are compared and not the values they
    // stand for. Expected digests must therefore be lowercase.
    EXPECT_FALSE(verifyHash(path, upper, sha256OfFile));
    // This is the right MD5 of the file, but the function passed in computes SHA-256, and the kind
    // is not guessed from the text's length.
    EXPECT_FALSE(verifyHash(path, "900150983cd24fb0d6963f7d28e17f72", sha256OfFile));
}

TEST(FileDigestsTest, emptyExpectedDigestIsRefusedWithoutHashing)
{
    int calls = 0;
    // Stands in for a real digest function and counts its calls, so the test can tell a refusal
    // before hashing from a mismatch after it.
    const FileDigestFunction counting = [&calls](const std::string&, const AbortSignal&) {
        ++calls;
        return std::string();
    };

    EXPECT_FALSE(verifyHash("/nowhere", "", counting));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace zel::fundamentals
