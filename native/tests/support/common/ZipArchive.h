#pragma once

// Hand-made ZIP archives for the update file tests and the update server: stored or deflated
// entries with any name and the mode a Unix archiver records.

#include <Poco/Checksum.h>
#include <Poco/DeflatingStream.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test_support {

// One stored entry of a hand-made archive: any name, and the mode a Unix archiver would record.
struct ZipEntry {
    std::string name;
    std::string contents;
    unsigned unixMode = 0; // 0: written by an archiver that records no mode
    // Deflated, with this size declared in place of the true one.
    std::optional<std::uint32_t> deflatedWithDeclaredSize{};
};

inline std::string rawDeflate(const std::string& contents)
{
    std::ostringstream out;
    Poco::DeflatingOutputStream deflating(out, -15, 9);
    deflating << contents;
    deflating.close();
    return out.str();
}

inline void put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFFU);
    out += static_cast<char>((value >> 8U) & 0xFFU);
}

inline void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFFU);
    put16(out, value >> 16U);
}

inline std::string zipOf(const std::vector<ZipEntry>& entries)
{
    std::string archive;
    std::string directory;
    for (const auto& entry : entries) {
        Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
        crc.update(entry.contents);
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const bool deflated = entry.deflatedWithDeclaredSize.has_value();
        const std::string data = deflated ? rawDeflate(entry.contents) : entry.contents;
        const auto stored = static_cast<std::uint32_t>(data.size());
        const auto size = deflated ? *entry.deflatedWithDeclaredSize : stored;
        const unsigned method = deflated ? 8U : 0U;
        put32(archive, 0x04034b50U);
        for (unsigned value : {20U, 0U, method, 0U, 0x21U}) {
            put16(archive, value);
        }
        put32(archive, crc.checksum());
        put32(archive, stored);
        put32(archive, size);
        put16(archive, static_cast<unsigned>(entry.name.size()));
        put16(archive, 0);
        archive += entry.name + data;

        put32(directory, 0x02014b50U);
        put16(directory, entry.unixMode == 0 ? 20U : (3U << 8U) | 20U);
        for (unsigned value : {20U, 0U, method, 0U, 0x21U}) {
            put16(directory, value);
        }
        put32(directory, crc.checksum());
        put32(directory, stored);
        put32(directory, size);
        for (unsigned value : {static_cast<unsigned>(entry.name.size()), 0U, 0U, 0U, 0U}) {
            put16(directory, value);
        }
        put32(directory, entry.unixMode == 0 ? 0U : ((0100000U | entry.unixMode) << 16U));
        put32(directory, offset);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50U);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<unsigned>(entries.size()));
    put16(archive, static_cast<unsigned>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

} // namespace zel::test_support
