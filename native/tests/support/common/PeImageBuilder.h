#pragma once

// Builds small Windows executable images (PE) with a version resource, for tests of code that
// reads product versions. Header-only, so that any test target can use it without linking more.
// The layout follows the public description of the image format: a DOS header, the PE header
// with a PE32 or PE32+ optional header, a ".text" and a ".rsrc" section, and a resource tree
// of type, name and language levels.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::test_support::pe_image {

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    putU16(bytes, offset, static_cast<std::uint16_t>(value));
    putU16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

inline std::uint32_t u32At(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8) | (bytes.at(offset + 2) << 16))
        | (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}

inline void appendU16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void appendU32(Bytes& bytes, std::uint32_t value)
{
    appendU16(bytes, static_cast<std::uint16_t>(value));
    appendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

inline void padToFour(Bytes& bytes)
{
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
}

// UTF-16 text as little-endian bytes, with a terminating NUL when asked.
inline Bytes utf16Bytes(const std::u16string& text, bool withTerminator)
{
    Bytes bytes;
    for (const char16_t unit : text) {
        appendU16(bytes, unit);
    }
    if (withTerminator) {
        appendU16(bytes, 0);
    }
    return bytes;
}

// One block of a version resource: length, value length, type, key, value, children.
struct VersionBlock {
    std::u16string key;
    std::uint16_t type = 0; // 1 for a text value, 0 for binary
    Bytes value;
    // Written in place of the computed value length (units for text, bytes for binary).
    std::optional<std::uint16_t> valueLength;
    std::vector<VersionBlock> children;
};

// The block's bytes; the block is assumed to start on a 4-byte boundary.
inline Bytes serialize(const VersionBlock& block)
{
    Bytes bytes(6, 0);
    const Bytes key = utf16Bytes(block.key, true);
    bytes.insert(bytes.end(), key.begin(), key.end());
    padToFour(bytes);
    bytes.insert(bytes.end(), block.value.begin(), block.value.end());
    for (const VersionBlock& child : block.children) {
        padToFour(bytes);
        const Bytes childBytes = serialize(child);
        bytes.insert(bytes.end(), childBytes.begin(), childBytes.end());
    }
    const std::size_t computed = block.type == 1 ? block.value.size() / 2 : block.value.size();
    putU16(bytes, 0, static_cast<std::uint16_t>(bytes.size()));
    putU16(bytes, 2, block.valueLength.value_or(static_cast<std::uint16_t>(computed)));
    putU16(bytes, 4, block.type);
    return bytes;
}

// A string of a string table; the stored length counts the terminating NUL.
inline VersionBlock text(std::u16string key, const std::u16string& value)
{
    return {std::move(key), 1, utf16Bytes(value, true), std::nullopt, {}};
}

inline VersionBlock stringTable(std::u16string key, std::vector<VersionBlock> strings)
{
    return {std::move(key), 1, {}, std::nullopt, std::move(strings)};
}

inline VersionBlock stringFileInfo(std::vector<VersionBlock> tables)
{
    return {u"StringFileInfo", 1, {}, std::nullopt, std::move(tables)};
}

// Each translation as {language, code page}.
inline VersionBlock varFileInfo(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations)
{
    Bytes value;
    for (const auto& [language, codePage] : translations) {
        appendU16(value, language);
        appendU16(value, codePage);
    }
    return {u"VarFileInfo", 1, {}, std::nullopt, {{u"Translation", 0, value, std::nullopt, {}}}};
}

// The numbers of the fixed part, versions most significant part first.
struct FixedNumbers {
    std::uint16_t fileVersion[4] = {1, 2, 3, 4};
    std::uint16_t productVersion[4] = {5, 6, 7, 8};
    std::uint32_t fileFlagsMask = 0x3F;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOs = 0x40004;
    std::uint32_t fileType = 1;
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateHigh = 0;
    std::uint32_t fileDateLow = 0;
};

inline Bytes fixedFileInfo(const FixedNumbers& numbers)
{
    Bytes value;
    appendU32(value, 0xFEEF04BD);
    appendU32(value, 0x00010000);
    const auto appendVersion = [&](const std::uint16_t(&parts)[4]) {
        appendU32(value, (std::uint32_t{parts[0]} << 16) | parts[1]);
        appendU32(value, (std::uint32_t{parts[2]} << 16) | parts[3]);
    };
    appendVersion(numbers.fileVersion);
    appendVersion(numbers.productVersion);
    for (const std::uint32_t field : {numbers.fileFlagsMask, numbers.fileFlags, numbers.fileOs, numbers.fileType,
             numbers.fileSubtype, numbers.fileDateHigh, numbers.fileDateLow}) {
        appendU32(value, field);
    }
    return value;
}

// The root block with the fixed part (when given) and the children.
inline VersionBlock versionInfo(std::optional<FixedNumbers> numbers, std::vector<VersionBlock> children)
{
    return {u"VS_VERSION_INFO", 0, numbers ? fixedFileInfo(*numbers) : Bytes{}, std::nullopt, std::move(children)};
}

// A usual resource: one translation (US English, UTF-16) with a table holding the version.
inline VersionBlock standardVersionInfo(const std::u16string& productVersion)
{
    return versionInfo(FixedNumbers{},
        {stringFileInfo({stringTable(u"040904b0",
             {text(u"CompanyName", u"Varnholt Zel"), text(u"ProductVersion", productVersion),
                 text(u"FileDescription", u"Test image")})}),
            varFileInfo({{0x0409, 0x04b0}})});
}

// One language entry of the version resource and its bytes.
struct LanguageResource {
    std::uint16_t language = 0x0409;
    Bytes bytes;
};

struct ImageOptions {
    bool pe32Plus = false;
    // false: no resource directory and no ".rsrc" section at all.
    bool withResources = true;
    // Empty: the resources hold other types only.
    std::vector<LanguageResource> versionResources;
};

// The built image, and the file offsets of the parts tests like to break.
struct Image {
    Bytes bytes;
    std::size_t peHeader = 0; // "PE\0\0"
    std::size_t optionalHeader = 0; // its magic number
    std::size_t directoryCount = 0; // NumberOfRvaAndSizes
    std::size_t resourceDirectoryEntry = 0; // RVA and size of the resource directory
    std::size_t sectionTable = 0;
    std::size_t resourceSectionHeader = 0; // the ".rsrc" row of the section table
    std::size_t resourceTree = 0; // the root directory of the resource tree
    std::size_t versionTypeEntry = 0; // the root's entry for type 16
    std::size_t nameDirectory = 0; // the directory of names under type 16
    std::size_t languageDirectory = 0; // the directory of languages under name 1
    std::size_t firstDataEntry = 0; // the data entry of the first language
    std::size_t firstVersionData = 0; // the bytes of the first language's resource
    std::uint32_t resourceRva = 0;
};

inline Image buildImage(const ImageOptions& options)
{
    constexpr std::size_t peOffset = 0x80;
    constexpr std::uint32_t fileAlignment = 0x200;
    constexpr std::uint32_t sectionAlignment = 0x1000;
    constexpr std::uint32_t textRva = 0x1000;
    constexpr std::uint32_t textRaw = 0x400;
    constexpr std::uint32_t resourceRva = 0x2000;
    constexpr std::uint32_t resourceRaw = 0x600;
    const auto alignUp
        = [](std::size_t value, std::size_t alignment) { return (value + alignment - 1) / alignment * alignment; };

    Image image;
    image.resourceRva = resourceRva;

    // The resource tree, with offsets from its start.
    Bytes tree;
    const bool withVersion = !options.versionResources.empty();
    const auto directory = [&](std::uint16_t named, std::uint16_t ids) {
        const std::size_t at = tree.size();
        tree.resize(at + 16 + 8 * (named + ids), 0);
        putU16(tree, at + 12, named);
        putU16(tree, at + 14, ids);
        return at;
    };
    const auto entry = [&](std::size_t directoryAt, std::size_t index, std::uint32_t name, std::uint32_t target) {
        putU32(tree, directoryAt + 16 + 8 * index, name);
        putU32(tree, directoryAt + 16 + 8 * index + 4, target);
        return directoryAt + 16 + 8 * index;
    };
    constexpr std::uint32_t subdirectory = 0x8000'0000U;

    // Root: a named type, the icon type 3 and, when asked, the version type 16. The first two
    // share a chain of directories that leads to a small blob.
    const std::size_t root = directory(1, withVersion ? 2 : 1);
    const std::size_t otherNames = directory(0, 1);
    const std::size_t otherLanguages = directory(0, 1);
    const std::size_t otherData = tree.size();
    tree.resize(tree.size() + 16, 0);
    std::size_t nameDirectory = 0;
    std::size_t languageDirectory = 0;
    std::size_t dataEntries = 0;
    if (withVersion) {
        nameDirectory = directory(0, 1);
        languageDirectory = directory(0, static_cast<std::uint16_t>(options.versionResources.size()));
        dataEntries = tree.size();
        tree.resize(tree.size() + 16 * options.versionResources.size(), 0);
    }
    const std::size_t typeName = tree.size();
    const Bytes typeNameText = utf16Bytes(u"ZDATA", false);
    appendU16(tree, 5);
    tree.insert(tree.end(), typeNameText.begin(), typeNameText.end());
    padToFour(tree);

    entry(root, 0, subdirectory | static_cast<std::uint32_t>(typeName), subdirectory | otherNames);
    entry(root, 1, 3, subdirectory | otherNames);
    entry(otherNames, 0, 1, subdirectory | otherLanguages);
    entry(otherLanguages, 0, 0x0409, static_cast<std::uint32_t>(otherData));
    const std::size_t otherBlob = tree.size();
    appendU32(tree, 0x01020304);
    putU32(tree, otherData, static_cast<std::uint32_t>(resourceRva + otherBlob));
    putU32(tree, otherData + 4, 4);

    std::size_t versionTypeEntry = 0;
    std::size_t firstVersionData = 0;
    if (withVersion) {
        versionTypeEntry = entry(root, 2, 16, subdirectory | static_cast<std::uint32_t>(nameDirectory));
        entry(nameDirectory, 0, 1, subdirectory | static_cast<std::uint32_t>(languageDirectory));
        for (std::size_t index = 0; index < options.versionResources.size(); ++index) {
            const LanguageResource& resource = options.versionResources[index];
            const std::size_t dataEntry = dataEntries + 16 * index;
            entry(languageDirectory, index, resource.language, static_cast<std::uint32_t>(dataEntry));
            padToFour(tree);
            const std::size_t blob = tree.size();
            tree.insert(tree.end(), resource.bytes.begin(), resource.bytes.end());
            putU32(tree, dataEntry, static_cast<std::uint32_t>(resourceRva + blob));
            putU32(tree, dataEntry + 4, static_cast<std::uint32_t>(resource.bytes.size()));
            putU32(tree, dataEntry + 8, 1200);
            if (index == 0) {
                firstVersionData = blob;
            }
        }
    }

    // Headers.
    const std::uint16_t sectionCount = options.withResources ? 2 : 1;
    const std::uint16_t optionalHeaderSize = options.pe32Plus ? 240 : 224;
    const std::size_t resourceRawSize = alignUp(tree.size(), fileAlignment);
    Bytes& bytes = image.bytes;
    bytes.assign(options.withResources ? resourceRaw + resourceRawSize : resourceRaw, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    putU32(bytes, 0x3C, peOffset);
    image.peHeader = peOffset;
    std::memcpy(bytes.data() + peOffset, "PE\0\0", 4);
    const std::size_t coff = peOffset + 4;
    putU16(bytes, coff, options.pe32Plus ? 0x8664 : 0x014C);
    putU16(bytes, coff + 2, sectionCount);
    putU16(bytes, coff + 16, optionalHeaderSize);
    putU16(bytes, coff + 18, options.pe32Plus ? 0x0022 : 0x0102);

    const std::size_t optional = coff + 20;
    image.optionalHeader = optional;
    putU16(bytes, optional, options.pe32Plus ? 0x20B : 0x10B);
    putU32(bytes, optional + 16, textRva);
    putU32(bytes, optional + 32, sectionAlignment);
    putU32(bytes, optional + 36, fileAlignment);
    putU32(bytes, optional + 56, static_cast<std::uint32_t>(resourceRva + alignUp(tree.size(), sectionAlignment)));
    putU32(bytes, optional + 60, textRaw);
    putU16(bytes, optional + 68, 2);
    image.directoryCount = optional + (options.pe32Plus ? 108 : 92);
    putU32(bytes, image.directoryCount, 16);
    image.resourceDirectoryEntry = image.directoryCount + 4 + 2 * 8;
    if (options.withResources) {
        putU32(bytes, image.resourceDirectoryEntry, resourceRva);
        putU32(bytes, image.resourceDirectoryEntry + 4, static_cast<std::uint32_t>(tree.size()));
    }

    image.sectionTable = optional + optionalHeaderSize;
    const auto section = [&](std::size_t row, const char* name, std::uint32_t rva, std::uint32_t virtualSize,
                             std::uint32_t raw, std::uint32_t rawSize, std::uint32_t characteristics) {
        const std::size_t at = image.sectionTable + 40 * row;
        std::memcpy(bytes.data() + at, name, std::strlen(name));
        putU32(bytes, at + 8, virtualSize);
        putU32(bytes, at + 12, rva);
        putU32(bytes, at + 16, rawSize);
        putU32(bytes, at + 20, raw);
        putU32(bytes, at + 36, characteristics);
        return at;
    };
    section(0, ".text", textRva, 0x10, textRaw, fileAlignment, 0x60000020);
    bytes[textRaw] = 0xC3;
    if (options.withResources) {
        image.resourceSectionHeader = section(1, ".rsrc", resourceRva, static_cast<std::uint32_t>(tree.size()),
            resourceRaw, static_cast<std::uint32_t>(resourceRawSize), 0x40000040);
        std::copy(tree.begin(), tree.end(), bytes.begin() + resourceRaw);
        image.resourceTree = resourceRaw;
        image.versionTypeEntry = withVersion ? resourceRaw + versionTypeEntry : 0;
        image.nameDirectory = withVersion ? resourceRaw + nameDirectory : 0;
        image.languageDirectory = withVersion ? resourceRaw + languageDirectory : 0;
        image.firstDataEntry = withVersion ? resourceRaw + dataEntries : 0;
        image.firstVersionData = withVersion ? resourceRaw + firstVersionData : 0;
    }
    return image;
}

// An image with one version resource in US English.
inline Image buildImage(const VersionBlock& versionInfoBlock, bool pe32Plus = false)
{
    return buildImage(ImageOptions{pe32Plus, true, {{0x0409, serialize(versionInfoBlock)}}});
}

} // namespace zel::test_support::pe_image
