#include "zel/file_system/WriteRefusal.h"

#include "zel/file_system/FileDescriptors.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace zel::file_system {

namespace {

// Enough to meet a file system that has inodes left but no blocks.
constexpr std::size_t probeSize = 4096;

std::error_code systemError(int error)
{
    return {error, std::generic_category()};
}

} // namespace

std::error_code refusalToWriteIn(const std::string& folder) noexcept
{
    try {
        std::error_code refusal;
        std::filesystem::create_directories(folder, refusal);
        if (refusal) {
            return refusal;
        }
        // A name of its own, made with the file: another thread's probe, or one that a killed
        // process left behind, is never taken for this one.
        std::string probe = folder + "/.zel-write-probe-XXXXXX";
        Descriptor descriptor(::mkostemp(probe.data(), O_CLOEXEC));
        if (descriptor.get() < 0) {
            return systemError(errno);
        }
        const std::array<char, probeSize> block{};
        int error = writeFully(descriptor.get(), block.data(), block.size());
        if (error == 0) {
            error = descriptor.syncAndClose();
        }
        ::unlink(probe.c_str());
        return error == 0 ? std::error_code() : systemError(error);
    } catch (const std::exception&) {
        return systemError(ENOMEM);
    }
}

std::error_code refusalToWrite(const std::string& filePath) noexcept
{
    try {
        const std::filesystem::path path(filePath);
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
        if (const std::error_code refusal = refusalToWriteIn(folder)) {
            return refusal;
        }
        const int descriptor = ::open(filePath.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return errno == ENOENT ? std::error_code() : systemError(errno);
        }
        ::close(descriptor);
        return {};
    } catch (const std::exception&) {
        return systemError(ENOMEM);
    }
}

} // namespace zel::file_system
