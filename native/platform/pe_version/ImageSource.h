#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform::pe_version::internals {

// Random access to the bytes of an image, so that only the pieces the reader needs are read.
class ImageSource {
public:
    virtual ~ImageSource() = default;

    [[nodiscard]] virtual std::uint64_t size() const = 0;

    // Fills `out` with the bytes at `offset`. Answers 0 on success, else an errno value:
    // ENOEXEC when the range lies (partly) outside the image, or the read's own error.
    [[nodiscard]] int read(std::uint64_t offset, std::span<std::uint8_t> out) const;

protected:
    // Called with a range already checked against size().
    [[nodiscard]] virtual int readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class MemorySource final : public ImageSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }
    [[nodiscard]] std::uint64_t size() const override { return m_bytes.size(); }

private:
    [[nodiscard]] int readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const override;

    std::span<const std::uint8_t> m_bytes;
};

class FileSource final : public ImageSource {
public:
    // Opens the file; error() is 0 when that worked.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    [[nodiscard]] int error() const { return m_error; }
    [[nodiscard]] std::uint64_t size() const override { return m_size; }

private:
    [[nodiscard]] int readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const override;

    int m_descriptor = -1;
    int m_error = 0;
    std::uint64_t m_size = 0;
};

} // namespace platform::pe_version::internals
