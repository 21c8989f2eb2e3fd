#pragma once

// Digests of files as lowercase hexadecimal text, streamed through one reused buffer so that memory
// stays constant for files of any size. Used by the updater only. Each function throws TracedError
// when the file cannot be read and returns the empty text when the abort signal is raised.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace zel::fundamentals {

class AbortSignal;

// One digest of bytes given piece by piece, as the file digests below compute it for a file of
// those bytes. Throws TracedError when the digest cannot be set up, fed or finished.
class ContentDigest {
public:
    enum class Kind { Md5, Sha256 };

    explicit ContentDigest(Kind kind);
    ContentDigest(ContentDigest&&) noexcept;
    ContentDigest& operator=(ContentDigest&&) noexcept;
    ~ContentDigest();

    void add(const char* bytes, std::size_t count);
    // Ends the digest: lowercase hexadecimal text.
    [[nodiscard]] std::string hexText();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
};

// MD5 of `length` bytes from `offset`; stops early at the end of the file.
[[nodiscard]] std::string md5OfFile(
    const std::string& path, std::uint64_t offset, std::uint64_t length, const AbortSignal& abortSignal);
[[nodiscard]] std::string md5OfWholeFile(const std::string& path, const AbortSignal& abortSignal);
[[nodiscard]] std::string sha256OfFile(const std::string& path, const AbortSignal& abortSignal);

using FileDigestFunction = std::function<std::string(const std::string& path, const AbortSignal& abortSignal)>;

// True when the digest of the file equals the expected text byte for byte. An empty expected digest
// never verifies: a file without a known digest must not be trusted.
[[nodiscard]] bool verifyHash(
    const std::string& path, const std::string& expectedDigest, const FileDigestFunction& digestOfFile);

} // namespace zel::fundamentals
