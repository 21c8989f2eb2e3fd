/*
 * Compares files with expected MD5 texts, if wanted from digests computed ahead on several
 * threads. digestsOf hashes a list of paths into a map by path; check takes the digest from such a
 * map when it finds one and otherwise hashes the file itself. Failures while hashing ahead are
 * dropped, because check then finds no entry for the path and meets the failure on its own.
 */
#include "zel/updater_shared/FileIntegrity.h"

#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/Logging.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace zel::updater_shared {

namespace {

// Fewer files than this per thread are not worth a thread's start.
constexpr std::size_t filesPerThread = 16;
constexpr unsigned mostThreads = 8;

bool exists(const std::string& path)
{
    // With an error code the query does not throw when it fails; the file then counts as absent.
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::u8path(path), ignored);
}

} // namespace

KnownDigests FileIntegrity::digestsOf(
    const std::vector<std::string>& paths, const fundamentals::FileDigestFunction& digestOfFile)
{
    // One slot per path, made before the threads start. Each index goes to one thread only, so the
    // slots need no lock.
    std::vector<std::optional<std::string>> digests(paths.size());
    std::atomic<std::size_t> next{0};
    const auto hashRemainingFiles = [&] {
        for (std::size_t index = next++; index < paths.size(); index = next++) {
            try {
                if (exists(paths[index])) {
                    digests[index] = digestOfFile(paths[index], fundamentals::processAbortSignal());
                }
            } catch (const std::exception&) {
                // Left to the check.
            }
        }
    };
    // hardware_concurrency may answer 0, hence the lower bound of 1. The number includes the
    // calling thread: 40 files allow 40 / 16 + 1 = 3 threads, 15 files only the caller's.
    const std::size_t wanted = std::min<std::size_t>(
        std::clamp(std::thread::hardware_concurrency(), 1U, mostThreads), paths.size() / filesPerThread + 1);
    std::vector<std::jthread> helpers;
    for (std::size_t count = 1; count < wanted; ++count) {
        try {
            helpers.emplace_back(error_handling::withAlternateSignalStack(hashRemainingFiles));
        } catch (const std::exception&) {
            // Refused, or no memory for it: the files left are read on this thread.
            break;
        }
    }
    hashRemainingFiles();
    // Destroying the jthreads joins them; the slots may be read only after that.
    helpers.clear();

    KnownDigests known;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        // An empty digest means an abort; the check sees it for itself.
        if (digests[index].has_value() && !digests[index]->empty()) {
            known.emplace(paths[index], std::move(*digests[index]));
        }
    }
    return known;
}

bool FileIntegrity::check(const std::string& path, const std::string& expectedMd5, std::uint32_t& attemptCounter,
    bool verbose, const KnownDigests& known)
{
    if (!exists(path)) {
        fileIntegrityLogger.information("File does not exist at path: {}", path);
        return false;
    }
    try {
        // A known digest is used as it stands, so the map must be newer than the file's last
        // change.
        const auto found = known.find(path);
        const std::string digest = found != known.end()
            ? found->second
            : fundamentals::md5OfWholeFile(path, fundamentals::processAbortSignal());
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
