#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Reads the product version from the version resource of a Windows executable image (PE).
// Game executables are Windows binaries also where we run, so this is our own reader of the
// file format, not a call into a system library. The file is untrusted input: every offset and
// length is checked before use, and a broken file gives a failure answer, never a wrong read.
namespace platform::pe_version {

// One entry of the version resource's translation list.
struct Translation {
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;

    friend bool operator==(const Translation&, const Translation&) = default;
};

// The fixed numeric part of a version resource. Versions are given as four 16-bit parts,
// most significant first (1.2.3.4 is {1, 2, 3, 4}).
struct FixedFileInfo {
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOs = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
    std::uint64_t fileDate = 0;

    friend bool operator==(const FixedFileInfo&, const FixedFileInfo&) = default;
};

// Why no product version could be given, in the order the reading goes.
enum class Failure {
    None,
    // No version information: the file cannot be read, is not an image, or has no version
    // resource. `systemError` says which.
    NoVersionInformation,
    // The image names a version resource, but its bytes lie outside the file.
    VersionInformationUnreadable,
    // The version resource has no "\VarFileInfo\Translation" value, or its block structure is
    // broken on the way there.
    TranslationUnreadable,
    // The translation value holds no complete entry (fewer than 4 bytes).
    NoTranslation,
    // No string table for the first translation, or no "ProductVersion" string in it.
    ProductVersionUnreadable,
    // The "ProductVersion" string is there with a value length of 0.
    NoProductVersion,
    // The "ProductVersion" value is not valid UTF-16 (an unpaired surrogate).
    InvalidProductVersionText,
};

// The answer of a reading. Exactly one of `productVersion` and a `failure` other than None is set.
struct ProductVersionResult {
    // The product version as UTF-8, NUL characters at both ends dropped (may be empty).
    std::optional<std::string> productVersion;
    Failure failure = Failure::None;
    // An errno value for NoVersionInformation and VersionInformationUnreadable, else 0:
    // the open or read error of the file (ENOENT, EACCES, EISDIR, EIO, ...), ENOEXEC for a file
    // that is not a well-formed image (headers or resource tree broken or cut off), ENODATA for
    // a well-formed image without a version resource. For VersionInformationUnreadable: ENOEXEC.
    int systemError = 0;
    // What exactly was wrong, for a debug line; empty on success.
    std::string detail;
    // The first translation, once it was read (also when a later step failed).
    std::optional<Translation> translation;
    // The fixed numbers, when the resource carries a valid block of them (also when a later step
    // failed).
    std::optional<FixedFileInfo> fixedFileInfo;
};

// Reads the file at the UTF-8 path. Never throws for anything the file holds; only
// std::bad_alloc can leave it. Reads at most a few small pieces of the file, never all of it.
[[nodiscard]] ProductVersionResult readProductVersion(const std::string& path);

// The same for an image already in memory.
[[nodiscard]] ProductVersionResult readProductVersionFromImage(std::span<const std::uint8_t> image);

// The enumerator's name, for log lines and test output.
[[nodiscard]] std::string_view failureName(Failure failure);

} // namespace platform::pe_version
