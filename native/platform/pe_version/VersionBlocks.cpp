#include "platform/pe_version/VersionBlocks.h"

#include "platform/pe_version/LittleEndian.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace platform::pe_version::internals {
namespace {

// Every block starts with its length, its value's length and its type (1 text, 0 binary),
// followed by a NUL-terminated UTF-16 key; value and children start at 4-byte boundaries.
constexpr std::size_t blockHeaderSize = 6;
constexpr std::uint16_t textType = 1;
constexpr std::size_t fixedFileInfoSize = 52;
constexpr std::uint32_t fixedFileInfoSignature = 0xFEEF04BD;
constexpr std::size_t translationEntrySize = 4;

constexpr std::size_t alignedToFour(std::size_t offset)
{
    return (offset + 3) & ~std::size_t{3};
}

// Offsets are from the resource's start, which lies on a 4-byte boundary in the image.
struct Block {
    std::size_t end = 0;
    std::size_t keyBegin = 0;
    std::size_t keyLength = 0; // in UTF-16 units, without the NUL
    std::size_t valueBegin = 0;
    std::size_t valueSize = 0; // in bytes, cut to what the block holds
    std::size_t childrenBegin = 0;
};

// The block at `begin`, which must end by `limit`; nothing when it does not fit or is too short
// to hold its own header, so that every step over blocks moves forward.
std::optional<Block> blockAt(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t limit)
{
    if (begin > limit || limit - begin < blockHeaderSize) {
        return std::nullopt;
    }
    const std::size_t length = u16At(bytes, begin);
    if (length < blockHeaderSize || length > limit - begin) {
        return std::nullopt;
    }
    Block block;
    block.end = begin + length;
    block.keyBegin = begin + blockHeaderSize;
    std::size_t at = block.keyBegin;
    while (at + 2 <= block.end && u16At(bytes, at) != 0) {
        at += 2;
    }
    if (at + 2 > block.end) {
        return std::nullopt; // the key has no terminating NUL inside the block
    }
    block.keyLength = (at - block.keyBegin) / 2;
    block.valueBegin = std::min(alignedToFour(at + 2), block.end);
    const std::size_t declared = u16At(bytes, begin + 2);
    // Text values count UTF-16 units; some writers count bytes instead, so the length is only
    // trusted as far as the block reaches.
    const std::size_t declaredBytes = u16At(bytes, begin + 4) == textType ? declared * 2 : declared;
    block.valueSize = std::min(declaredBytes, block.end - block.valueBegin);
    block.childrenBegin = std::min(alignedToFour(block.valueBegin + block.valueSize), block.end);
    return block;
}

bool keyEquals(std::span<const std::uint8_t> bytes, const Block& block, std::string_view key)
{
    if (block.keyLength != key.size()) {
        return false;
    }
    for (std::size_t index = 0; index < key.size(); ++index) {
        const std::uint16_t unit = u16At(bytes, block.keyBegin + index * 2);
        const auto lower = [](std::uint16_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(unit) != lower(static_cast<std::uint8_t>(key[index]))) {
            return false;
        }
    }
    return true;
}

// The first child with the key, compared without regard to ASCII case as the system's own
// lookup does (tables are often keyed "040904B0" and asked for as "040904b0"). A child that
// does not parse ends the list.
std::optional<Block> child(std::span<const std::uint8_t> bytes, const Block& parent, std::string_view key)
{
    std::size_t at = parent.childrenBegin;
    while (const std::optional<Block> each = blockAt(bytes, at, parent.end)) {
        if (keyEquals(bytes, *each, key)) {
            return each;
        }
        at = alignedToFour(each->end);
    }
    return std::nullopt;
}

std::optional<FixedFileInfo> fixedFileInfo(std::span<const std::uint8_t> bytes, const Block& root)
{
    if (root.valueSize < fixedFileInfoSize || u32At(bytes, root.valueBegin) != fixedFileInfoSignature) {
        return std::nullopt;
    }
    const auto field = [&](std::size_t index) { return u32At(bytes, root.valueBegin + index * 4); };
    const auto version = [&](std::size_t index) {
        return std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(field(index) >> 16),
            static_cast<std::uint16_t>(field(index)), static_cast<std::uint16_t>(field(index + 1) >> 16),
            static_cast<std::uint16_t>(field(index + 1))};
    };
    FixedFileInfo info;
    info.fileVersion = version(2);
    info.productVersion = version(4);
    info.fileFlagsMask = field(6);
    info.fileFlags = field(7);
    info.fileOs = field(8);
    info.fileType = field(9);
    info.fileSubtype = field(10);
    info.fileDate = (std::uint64_t{field(11)} << 32) | field(12);
    return info;
}

} // namespace

VersionText readVersionText(std::span<const std::uint8_t> resource)
{
    VersionText answer;
    const std::optional<Block> root = blockAt(resource, 0, resource.size());
    if (!root) {
        answer.failure = Failure::TranslationUnreadable;
        answer.detail = "the version resource's root block is broken";
        return answer;
    }
    answer.fixedFileInfo = fixedFileInfo(resource, *root);

    std::optional<Block> translation;
    if (const std::optional<Block> varFileInfo = child(resource, *root, "VarFileInfo")) {
        translation = child(resource, *varFileInfo, "Translation");
    }
    if (!translation) {
        answer.failure = Failure::TranslationUnreadable;
        answer.detail = "the version resource has no \\VarFileInfo\\Translation value";
        return answer;
    }
    if (translation->valueSize < translationEntrySize) {
        answer.failure = Failure::NoTranslation;
        answer.detail = fmt::format("the translation value holds {} bytes", translation->valueSize);
        return answer;
    }
    answer.translation
        = Translation{u16At(resource, translation->valueBegin), u16At(resource, translation->valueBegin + 2)};

    const std::string tableKey
        = fmt::format("{:04x}{:04x}", answer.translation->language, answer.translation->codePage);
    std::optional<Block> productVersion;
    if (const std::optional<Block> stringFileInfo = child(resource, *root, "StringFileInfo")) {
        if (const std::optional<Block> table = child(resource, *stringFileInfo, tableKey)) {
            productVersion = child(resource, *table, "ProductVersion");
        }
    }
    if (!productVersion) {
        answer.failure = Failure::ProductVersionUnreadable;
        answer.detail
            = fmt::format("the version resource has no \\StringFileInfo\\{}\\ProductVersion string", tableKey);
        return answer;
    }
    const std::size_t units = productVersion->valueSize / 2;
    if (units == 0) {
        answer.failure = Failure::NoProductVersion;
        answer.detail = "the ProductVersion string has a length of 0";
        return answer;
    }
    answer.productVersion.reserve(units);
    for (std::size_t index = 0; index < units; ++index) {
        answer.productVersion.push_back(static_cast<char16_t>(u16At(resource, productVersion->valueBegin + index * 2)));
    }
    return answer;
}

} // namespace platform::pe_version::internals
