#include "zel/updater_shared/FileIntegrity.h"

#include "zel/fundamentals/AbortSignal.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/logging/Logging.h"

#include <exception>
#include <filesystem>

namespace zel::updater_shared {

bool FileIntegrity::check(
    const std::string& path, const std::string& expectedMd5, std::uint32_t& attemptCounter, bool verbose)
{
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::u8path(path), ignored)) {
        fileIntegrityLogger.information("File does not exist at path: {}", path);
        return false;
    }
    try {
        const std::string digest = fundamentals::md5OfWholeFile(path, fundamentals::processAbortSignal());
        if (digest == expectedMd5) {
            if (verbose) {
                logging::logInformation("File up to date: {}", path);
            }
            return true;
        }
        ++attemptCounter;
        if (verbose) {
            logging::logInformation("File hash mismatch: {}. Should be {} but was {}. Download attempt {}.", path,
                expectedMd5, digest, attemptCounter);
        }
        return false;
    } catch (const std::exception&) {
        if (verbose) {
            logging::logInformation("Couldn't calculate hash for file {}.", path);
        }
        return false;
    }
}

} // namespace zel::updater_shared
