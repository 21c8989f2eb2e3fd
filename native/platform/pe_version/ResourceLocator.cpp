/*
 * Finds the version resource in an executable image by reading the file's headers and tables, and
 * copies out its bytes. ImageWalker first reads the headers, which fill in the resource tree's
 * address and the section list; each later step needs both to turn image addresses into file
 * offsets. It then goes down the tree by type, name and language to a data entry, which says where
 * the bytes are. A step that cannot go on throws a WalkFailure, and locateVersionResource turns
 * that into an answer, so callers see a result, not that exception.
 */
#include "platform/pe_version/ResourceLocator.h"

#include "platform/pe_version/ImageSource.h"
#include "platform/pe_version/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace platform::pe_version::internals {
namespace {

// Layout of the image headers, as the image format describes them. All numbers are little-endian.
constexpr std::size_t dosHeaderSize = 64;
// These four bytes are the last of the 64-byte DOS header (60 + 4 = 64), so reading that header is
// enough to find the next one.
constexpr std::size_t peHeaderOffsetField = 0x3C;
constexpr std::size_t peSignatureSize = 4;
constexpr std::size_t coffHeaderSize = 20;
// This field and the next are counted from the COFF header's start, after the four signature
// bytes.
constexpr std::size_t sectionCountField = 2;
constexpr std::size_t optionalHeaderSizeField = 16;
constexpr std::uint16_t pe32Magic = 0x10B;
constexpr std::uint16_t pe32PlusMagic = 0x20B;
// Both count fields are offsets from the optional header's start; the directory table follows 4
// bytes later in either format.
constexpr std::size_t pe32DirectoryCountField = 92;
constexpr std::size_t pe32PlusDirectoryCountField = 108;
constexpr std::uint32_t resourceDirectoryIndex = 2;
constexpr std::size_t dataDirectorySize = 8;
constexpr std::size_t sectionHeaderSize = 40;

// The resource tree: a directory of 16 bytes followed by its 8-byte entries.
constexpr std::size_t resourceDirectorySize = 16;
constexpr std::size_t resourceEntrySize = 8;
constexpr std::size_t resourceDataEntrySize = 16;
// Has two uses in a tree entry: in the first number it marks an entry identified by a string
// instead of a number, in the second a target that is another directory instead of data.
constexpr std::uint32_t highBit = 0x8000'0000U;
constexpr std::uint32_t versionResourceType = 16;
constexpr std::uint32_t versionResourceName = 1;
constexpr std::uint32_t neutralLanguage = 0;

// A section's address range in the loaded image and where its bytes start in the file. mappedSize
// counts only bytes that the file really holds.
struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t mappedSize = 0;
    std::uint32_t rawOffset = 0;
};

// Thrown inside this file only, to leave the walk with a failure answer.
struct WalkFailure {
    Failure failure;
    int systemError;
    std::string detail;
};

// Being noreturn, this and the two helpers below may end a function or a switch case that would
// otherwise have to supply a value.
[[noreturn]] void fail(Failure failure, int systemError, std::string detail)
{
    throw WalkFailure{failure, systemError, std::move(detail)};
}

// For headers or tables that contradict the format. The answer has the same Failure as absent();
// only the system error tells the two apart.
[[noreturn]] void malformed(std::string detail)
{
    fail(Failure::NoVersionInformation, ENOEXEC, std::move(detail));
}

// For an image whose structure reads well so far but which carries no version resource.
[[noreturn]] void absent(std::string detail)
{
    fail(Failure::NoVersionInformation, ENODATA, std::move(detail));
}

// Serves one walk: readHeaders appends to the section list, so a second run on the same object
// would list the sections twice. The source is held by reference and must outlive the walker.
class ImageWalker {
public:
    explicit ImageWalker(const ImageSource& source)
        : m_source(source)
    {
    }

    std::vector<std::uint8_t> versionResource()
    {
        readHeaders();
        const ResourceEntry type = findEntry(0, "type", [](std::uint32_t id) { return id == versionResourceType; });
        if (!type.isDirectory) {
            malformed("the resource type entry is not a directory");
        }
        const ResourceEntry name
            = findEntry(type.offset, "name", [](std::uint32_t id) { return id == versionResourceName; });
        if (!name.isDirectory) {
            malformed("the resource name entry is not a directory");
        }
        const ResourceEntry language = findLanguage(name.offset);
        // The tree has exactly three levels; stopping here also means that entries pointing back
        // up the tree cannot make the walk go round.
        if (language.isDirectory) {
            malformed("the resource language entry is a directory, not data");
        }
        return readData(language.offset);
    }

private:
    // The offset counts from the tree's start, with the directory flag already taken off.
    struct ResourceEntry {
        bool isDirectory = false;
        std::uint32_t offset = 0;
    };

    // Reads exactly `size` bytes at a file offset; a failure to do so means a broken image.
    std::vector<std::uint8_t> readFile(std::uint64_t offset, std::size_t size, const char* what) const
    {
        std::vector<std::uint8_t> bytes(size);
        if (const int error = m_source.read(offset, bytes); error != 0) {
            fail(Failure::NoVersionInformation, error, std::string("cannot read the ") + what);
        }
        return bytes;
    }

    void readHeaders()
    {
        if (m_source.size() < dosHeaderSize) {
            malformed("the file is shorter than a DOS header");
        }
        const std::vector<std::uint8_t> dosHeader = readFile(0, dosHeaderSize, "DOS header");
        if (dosHeader[0] != 'M' || dosHeader[1] != 'Z') {
            malformed("the file has no DOS header signature");
        }
        // Kept in 64 bits so that adding header sizes to an offset near 4 GiB does not wrap round
        // to the file's start.
        const std::uint64_t peOffset = u32At(dosHeader, peHeaderOffsetField);
        const std::vector<std::uint8_t> peHeader = readFile(peOffset, peSignatureSize + coffHeaderSize, "PE header");
        if (!std::equal(peHeader.begin(), peHeader.begin() + 4, std::array<std::uint8_t, 4>{'P', 'E', 0, 0}.begin())) {
            malformed("the file has no PE signature");
        }
        const std::span<const std::uint8_t> coff = std::span(peHeader).subspan(peSignatureSize);
        const std::uint16_t sectionCount = u16At(coff, sectionCountField);
        const std::uint16_t optionalHeaderSize = u16At(coff, optionalHeaderSizeField);
        const std::uint64_t optionalHeaderOffset = peOffset + peSignatureSize + coffHeaderSize;
        const std::vector<std::uint8_t> optionalHeader
            = readFile(optionalHeaderOffset, optionalHeaderSize, "optional header");

        // The header's size comes from the file and may be 0, so each field is read only after a
        // check that the bytes reach it.
        if (optionalHeader.size() < 2) {
            malformed("the optional header is too short for its magic number");
        }
        std::size_t countField = 0;
        switch (u16At(optionalHeader, 0)) {
        case pe32Magic:
            countField = pe32DirectoryCountField;
            break;
        case pe32PlusMagic:
            countField = pe32PlusDirectoryCountField;
            break;
        default:
            malformed("the optional header has an unknown magic number");
        }
        if (optionalHeader.size() < countField + 4) {
            malformed("the optional header is too short for its data directories");
        }
        const std::uint32_t directoryCount = u32At(optionalHeader, countField);
        // Index 2 needs a count of at least 3. This is asked before the size check below, so an
        // image that declares fewer directories is reported as having no resources, not as broken.
        if (directoryCount <= resourceDirectoryIndex) {
            absent("the image has no resource directory entry");
        }
        // For the 0x10B format this is 92 + 4 + 2 * 8 = 112, so the header must have at least 120
        // bytes; for 0x20B it is 128 and 136.
        const std::size_t resourceField = countField + 4 + resourceDirectoryIndex * dataDirectorySize;
        if (optionalHeader.size() < resourceField + dataDirectorySize) {
            malformed("the optional header is too short for the resource directory entry");
        }
        m_resourceRva = u32At(optionalHeader, resourceField);
        if (m_resourceRva == 0 || u32At(optionalHeader, resourceField + 4) == 0) {
            absent("the image has no resources");
        }

        // The table starts where the optional header's declared size ends, whatever number of
        // directories that header lists.
        const std::vector<std::uint8_t> table = readFile(
            optionalHeaderOffset + optionalHeaderSize, std::size_t{sectionCount} * sectionHeaderSize, "section table");
        for (std::size_t index = 0; index < sectionCount; ++index) {
            const std::span<const std::uint8_t> header = std::span(table).subspan(index * sectionHeaderSize);
            // Where the virtual size is the larger one, the rest has no bytes in the file: 0x1800
            // virtual and 0x1000 raw give 0x1000 mapped.
            const std::uint32_t virtualSize = u32At(header, 8);
            const std::uint32_t rawSize = u32At(header, 16);
            // Raw bytes beyond the virtual size are not part of the loaded image.
            const std::uint32_t mapped = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
            m_sections.push_back({u32At(header, 12), mapped, u32At(header, 20)});
        }
    }

    // The file offset of `size` bytes at an address of the loaded image, when one section holds them all.
    [[nodiscard]] std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t size) const
    {
        // Subtracting only after each comparison keeps the unsigned arithmetic from wrapping. With
        // a section at 0x3000, 0x200 bytes mapped and raw offset 0x1000, 16 bytes at 0x3010 are
        // 0x10 into it and lie at file offset 0x1010; 0x200 bytes from there would not fit.
        for (const Section& section : m_sections) {
            if (rva >= section.virtualAddress) {
                const std::uint64_t into = rva - section.virtualAddress;
                if (into <= section.mappedSize && size <= section.mappedSize - into) {
                    return std::uint64_t{section.rawOffset} + into;
                }
            }
        }
        return std::nullopt;
    }

    // Reads a piece of the resource tree at an offset from the tree's start.
    std::vector<std::uint8_t> readTree(std::uint64_t offset, std::size_t size, const char* what) const
    {
        // The 64-bit offset widens the sum, so a large offset lands outside the sections instead
        // of wrapping into one.
        const std::optional<std::uint64_t> at = fileOffset(m_resourceRva + offset, size);
        if (!at) {
            malformed(std::string("the resource ") + what + " lies outside the image's sections");
        }
        return readFile(*at, size, what);
    }

    // Takes the first entry with an accepted number. Entries identified by a string are passed
    // over before accept sees them, as their first number is no id.
    template <typename Accept>
    ResourceEntry findEntry(std::uint32_t directoryOffset, const char* level, Accept accept) const
    {
        const std::vector<std::uint8_t> entries = readEntries(directoryOffset, level);
        for (std::size_t at = 0; at < entries.size(); at += resourceEntrySize) {
            const std::uint32_t id = u32At(entries, at);
            if ((id & highBit) == 0 && accept(id)) {
                return toEntry(u32At(entries, at + 4));
            }
        }
        absent(std::string("the image has no version resource (no matching ") + level + " entry)");
    }

    // Unlike findEntry, this settles for any language: without a neutral entry the first one is
    // used, even one identified by a string. The empty check guarantees that this first entry
    // exists.
    ResourceEntry findLanguage(std::uint32_t directoryOffset) const
    {
        const std::vector<std::uint8_t> entries = readEntries(directoryOffset, "language");
        if (entries.empty()) {
            absent("the version resource has no language entry");
        }
        for (std::size_t at = 0; at < entries.size(); at += resourceEntrySize) {
            if (u32At(entries, at) == neutralLanguage) {
                return toEntry(u32At(entries, at + 4));
            }
        }
        return toEntry(u32At(entries, 4));
    }

    std::vector<std::uint8_t> readEntries(std::uint32_t directoryOffset, const char* level) const
    {
        const std::vector<std::uint8_t> directory = readTree(directoryOffset, resourceDirectorySize, level);
        // Entries with string names and entries with numbers are counted separately but stored in
        // one run. Adding as size_t keeps two 16-bit counts from overflowing; 1 and 3 give 4
        // entries, or 32 bytes.
        const std::size_t count = std::size_t{u16At(directory, 12)} + u16At(directory, 14);
        return readTree(std::uint64_t{directoryOffset} + resourceDirectorySize, count * resourceEntrySize, level);
    }

    // A target of 0x80000018 becomes a directory at offset 0x18, while 0x18 alone is a data entry
    // at the same offset.
    static ResourceEntry toEntry(std::uint32_t target) { return {(target & highBit) != 0, target & ~highBit}; }

    std::vector<std::uint8_t> readData(std::uint32_t dataEntryOffset) const
    {
        const std::vector<std::uint8_t> entry = readTree(dataEntryOffset, resourceDataEntrySize, "data entry");
        const std::uint32_t dataRva = u32At(entry, 0);
        const std::uint32_t dataSize = u32At(entry, 4);
        if (dataSize == 0) {
            absent("the version resource is empty");
        }
        // The data entry holds an address in the image, not an offset from the tree's start, so
        // readTree would look in the wrong place. From here on the resource is known to exist,
        // hence the different Failure.
        const std::optional<std::uint64_t> at = fileOffset(dataRva, dataSize);
        if (!at) {
            fail(Failure::VersionInformationUnreadable, ENOEXEC,
                "the version resource's bytes lie outside the image's sections");
        }
        // The section check above covers the full declared size; only the copy is capped, so
        // 0x12000 declared bytes must all fit although 0xFFFF are read.
        std::vector<std::uint8_t> bytes(std::min<std::size_t>(dataSize, maximumVersionResourceSize));
        if (const int error = m_source.read(*at, bytes); error != 0) {
            fail(Failure::VersionInformationUnreadable, error, "cannot read the version resource's bytes");
        }
        return bytes;
    }

    const ImageSource& m_source;
    std::uint32_t m_resourceRva = 0;
    std::vector<Section> m_sections;
};

} // namespace

// Only WalkFailure becomes an answer; other exceptions, such as a failed allocation, pass through
// to the caller.
LocatedResource locateVersionResource(const ImageSource& source)
{
    try {
        return {ImageWalker(source).versionResource(), Failure::None, 0, {}};
    } catch (WalkFailure& failure) {
        return {{}, failure.failure, failure.systemError, std::move(failure.detail)};
    }
}

} // namespace platform::pe_version::internals
