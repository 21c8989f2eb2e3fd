/*
 * Computes MD5 and SHA-256 digests of files through OpenSSL's EVP functions. ContentDigest owns
 * one EVP context: the constructor sets it up, add feeds it and hexText ends it. The file
 * functions open their file, size a buffer with readBuffer and pass each block they read to a
 * ContentDigest, until the data ends or the abort signal is raised. verifyHash runs a digest
 * function it is given and compares texts; an aborted digest is empty and so never matches.
 */
#include "zel/fundamentals/FileDigests.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <fmt/format.h>

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace zel::fundamentals {

namespace {

// Large enough that the digest, not the reads, sets the pace; one buffer per call.
constexpr std::size_t chunkSize = 1024 * 1024;
constexpr std::size_t smallestBuffer = 4096;

// A small file needs no more than its own size: a full chunk would cost a fresh mapping, zeroed
// page by page, for every small file of a component. The buffer is left unfilled for that reason.
std::unique_ptr<char[]> readBuffer(std::uint64_t fileSize, std::size_t& size)
{
    // 100 bytes give a buffer of 4096, 50,000 bytes one of 50,000, and 10 MiB one of 1,048,576.
    // The lower bound also serves sha256OfFile when a size of 0 is reported: a read of zero bytes
    // would pass for the end of the file.
    size = static_cast<std::size_t>(std::clamp<std::uint64_t>(fileSize, smallestBuffer, chunkSize));
    return std::make_unique_for_overwrite<char[]>(size);
}

} // namespace

void ContentDigest::ContextDeleter::operator()(evp_md_ctx_st* context) const noexcept
{
    EVP_MD_CTX_free(context);
}

ContentDigest::ContentDigest(Kind kind)
    : m_context(EVP_MD_CTX_new())
{
    // EVP functions return 1 on success. If the set-up fails, m_context already owns the context
    // and frees it as the exception leaves.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), kind == Kind::Md5 ? EVP_md5() : EVP_sha256(), nullptr) != 1) {
        throw error_handling::TracedError("Failed to initialise a file digest.");
    }
}

// A move hands over the context and leaves the source without one; the source may then only be
// destroyed or assigned to.
ContentDigest::ContentDigest(ContentDigest&&) noexcept = default;
ContentDigest& ContentDigest::operator=(ContentDigest&&) noexcept = default;
ContentDigest::~ContentDigest() = default;

void ContentDigest::add(const char* bytes, std::size_t count)
{
    if (EVP_DigestUpdate(m_context.get(), bytes, count) != 1) {
        throw error_handling::TracedError("Failed to add data to a file digest.");
    }
}

// EVP_DigestFinal_ex closes the context, so call this once, after the last add. MD5 gives 16
// bytes, hence 32 characters; SHA-256 gives 32 bytes, hence 64.
std::string ContentDigest::hexText()
{
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context.get(), value, &length) != 1) {
        throw error_handling::TracedError("Failed to finish a file digest.");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(std::size_t{length} * 2, '0');
    for (unsigned int index = 0; index < length; ++index) {
        // High half first: the byte 0x3f gives digits[3] and digits[15], the text "3f".
        text[2 * index] = digits[value[index] >> 4];
        text[2 * index + 1] = digits[value[index] & 0x0f];
    }
    return text;
}

std::string md5OfFile(
    const std::string& path, std::uint64_t offset, std::uint64_t length, const AbortSignal& abortSignal)
{
    // A folder opens as a stream here, so it is recognised before.
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::u8path(path), ignored)) {
        throw error_handling::TracedError(
            fmt::format("The path, {}, is a directory while expecting a file to hash.", path));
    }
    std::ifstream stream(std::filesystem::u8path(path), std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        throw error_handling::TracedError(
            fmt::format("Failed to open the file, {}, while attempting to hash it.", path));
    }
    stream.seekg(static_cast<std::streamoff>(offset));

    ContentDigest digest(ContentDigest::Kind::Md5);
    std::size_t bufferSize = 0;
    const auto buffer = readBuffer(length, bufferSize);
    std::uint64_t remaining = length;
    // A length of 2,500,000 is read as two blocks of 1,048,576 and one of 402,848, since the last
    // request is cut to what remains.
    while (remaining > 0 && stream.good() && !abortSignal.isAborted()) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, bufferSize));
        stream.read(buffer.get(), static_cast<std::streamsize>(wanted));
        const auto got = static_cast<std::size_t>(stream.gcount());
        digest.add(buffer.get(), got);
        remaining -= got;
        // A short read is the end of the file or an error. Its bytes are already in the digest,
        // and bad() below picks out the error.
        if (got < wanted) {
            break;
        }
    }
    // Checked before a result is made, so that the digest of a part is not returned as that of the
    // whole range.
    if (abortSignal.isAborted()) {
        return {};
    }
    if (stream.bad()) {
        throw error_handling::TracedError(fmt::format("Failed to perform an MD5 hash upon file '{}', stream state {}.",
            path, static_cast<int>(stream.rdstate())));
    }
    return digest.hexText();
}

std::string md5OfWholeFile(const std::string& path, const AbortSignal& abortSignal)
{
    std::uint64_t size = 0;
    try {
        size = Poco::File(path).getSize();
    } catch (const Poco::Exception& exception) {
        throw error_handling::TracedError(fmt::format("Failed getting the file size of '{}'.", path), exception);
    }
    return md5OfFile(path, 0, size, abortSignal);
}

std::string sha256OfFile(const std::string& path, const AbortSignal& abortSignal)
{
    QFile file(QString::fromStdString(path));
    // Reads the error from the file when called, so call it before another operation on the file
    // changes that error. Each format needs places for the path, the error text and the code, in
    // this order; fmt::runtime leaves that unchecked until run time.
    const auto failure = [&](std::string_view format) {
        return error_handling::TracedError(
            fmt::format(fmt::runtime(format), path, file.errorString().toStdString(), static_cast<int>(file.error())));
    };
    if (!file.open(QIODevice::ReadOnly)) {
        throw failure("Failed to open file '{}'. {}, Qt FileError Code: {}.");
    }
    if (abortSignal.isAborted()) {
        return {};
    }
    ContentDigest digest(ContentDigest::Kind::Sha256);
    std::size_t bufferSize = 0;
    // The size only sets the buffer; the file is read to its end whatever it says.
    const auto buffer = readBuffer(static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0)), bufferSize);
    while (!abortSignal.isAborted()) {
        const qint64 got = file.read(buffer.get(), static_cast<qint64>(bufferSize));
        if (got < 0) {
            throw failure("Failed to add file data from '{}'. {}, Qt FileError Code: {}.");
        }
        if (got == 0) {
            break;
        }
        digest.add(buffer.get(), static_cast<std::size_t>(got));
    }
    if (abortSignal.isAborted()) {
        return {};
    }
    return digest.hexText();
}

bool verifyHash(const std::string& path, const std::string& expectedDigest, const FileDigestFunction& digestOfFile)
{
    if (expectedDigest.empty()) {
        logging::logWarning("No digest is known for {}; the file is not trusted.", path);
        return false;
    }
    const std::string digest = digestOfFile(path, processAbortSignal());
    // Case counts: the functions above write lowercase, so an expected digest in capitals does not
    // match.
    if (digest == expectedDigest) {
        return true;
    }
    logging::logInformation("Hash verification failed; is {}, should be {}", digest, expectedDigest);
    return false;
}

} // namespace zel::fundamentals
