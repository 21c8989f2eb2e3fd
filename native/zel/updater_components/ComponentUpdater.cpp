/*
 * Decides whether a component needs an update, gets its files into the download folder and
 * verifies them, then either hands them back as staged or builds a copy of the component under the
 * prefetch path. Both downloadComponent and prefetchComponent begin with prepareFiles, which sorts
 * the files by state and keeps the digests that verifyDownloadedFiles uses later. downloadFiles
 * blocks its caller while the downloader's callbacks report back through m_inFlight and m_failed,
 * two sets guarded by m_mutex and announced through m_condition. The running total in m_totalBytes
 * starts with the sizes of files that need no download and grows with the downloader's progress
 * signal.
 */
#include "zel/updater_components/ComponentUpdater.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpEnumerations.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/SynchronousRequest.h"
#include "zel/http/Uri.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/updater_components/RealFolders.h"
#include "zel/updater_components/Trash.h"
#include "zel/updater_shared/FileIntegrity.h"
#include "zel/updater_shared/FileManipulationReport.h"
#include "zel/updater_shared/IFileDownloadClient.h"
#include "zel/updater_shared/IUpdaterConfiguration.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/SelfUpdateReports.h"
#include "zel/updater_shared/UpdatableComponent.h"
#include "zel/updater_shared/UpdatableFile.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <QtCore/QUrl>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::updater_components {

using updater_shared::UpdatableFile;

namespace {

constexpr int headRetryMode = 1;

// Sends a problem report on a best effort basis: the verification has failed already, and trouble
// with the report must not replace that result. Since the function is noexcept, an exception that
// got past the handler would end the process. Without a sender nothing is reported, and without
// options the arguments are left empty.
void reportHashMismatch(const std::string& path, const commandline::CmdlineOptions* options) noexcept
{
    try {
        problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
        if (sender == nullptr) {
            return;
        }
        const std::string arguments
            = options == nullptr ? std::string() : fmt::format("{}", fmt::join(options->toArguments(), " "));
        (void)sender->scheduleReport(updater_shared::SelfUpdateFailedReport(
            updater_shared::SelfUpdateFailureReason::self_update_failed_hash_mismatch, path, arguments));
    } catch (const std::exception& error) {
        logging::logError("Failed to send a problem report. {}", error.what());
    }
}

bool isNewer(const fundamentals::Version& local, const fundamentals::Version& remote)
{
    return remote > local;
}

} // namespace

// The downloader and the sender are used by reference until the work is done, so both must outlive
// this updater, as must the configuration.
ComponentUpdater::ComponentUpdater(std::shared_ptr<updater_shared::UpdatableComponent> component,
    const updater_shared::IUpdaterConfiguration& configuration, updater_shared::IFileDownloadClient& downloader,
    http::RequestSender& sender, bool testEnvironment)
    : m_component(std::move(component))
    , m_configuration(configuration)
    , m_downloader(downloader)
    , m_sender(sender)
    , m_testEnvironment(testEnvironment)
{
    // The signal carries a number of bytes but no file or component, so an updater counts whatever
    // its downloader reports. Two updaters connected to one downloader at the same time would each
    // add the other's bytes.
    connect(&m_downloader, &updater_shared::IFileDownloadClient::downloadedBytes, this,
        &ComponentUpdater::onBytesDownloaded);
}

ComponentUpdater::~ComponentUpdater() = default;

// Takes the bytes as an increment and sends on the sum. With 300 already counted, a signal of 50
// makes listeners see 350.
void ComponentUpdater::onBytesDownloaded(std::uint64_t bytes)
{
    m_totalBytes += bytes;
    emit bytesUpdated(m_totalBytes);
}

std::string ComponentUpdater::downloadFolder() const
{
    return file_system::joinPath(m_configuration.downloadPath(), m_component->id);
}

std::string ComponentUpdater::prefetchFolder() const
{
    return file_system::joinPath(m_configuration.prefetchPath(), m_component->id);
}

// Answers true for a forced update before any version is parsed, so such a component may carry
// unreadable versions. Otherwise the two versions, the channels and the test environment decide
// together.
bool ComponentUpdater::isUpdateNeeded()
{
    const auto& component = *m_component;
    if (component.forceUpdate) {
        logging::logInformation("Forcing update for component '{}'.", component.id);
        return true;
    }
    logging::logInformation("Checking component '{}' if update is needed (local: {}, remote: {})", component.id,
        component.localVersion, component.remoteVersion);
    try {
        const auto local = fundamentals::Version::parse(component.localVersion);
        const auto remote = fundamentals::Version::parse(component.remoteVersion);
        const bool newer = isNewer(local, remote);
        // A change of channel counts even when the remote version is lower, which lets a switch of
        // channel go back in version. With local 2.0 and remote 1.9 the update is needed if the
        // channels differ and not needed if they match. With equal versions a different channel
        // alone changes nothing.
        const bool channelChanged = local != remote && component.installedChannel != component.channel;
        const bool needed = m_testEnvironment || newer || channelChanged;
        logging::logInformation("Update for component '{}' is {} {}{}", component.id, needed ? "needed" : "not needed",
            m_testEnvironment ? "(user on test environment)" : "", newer ? "(new version available)" : "");
        return needed;
    } catch (const error_handling::TracedError&) {
        logging::logError("Error while comparing versions for component: {}", component.id);
        logging::logWarning("Failed to compare versions (local: {}, remote: {}). Assuming that update is needed.",
            component.localVersion, component.remoteVersion);
        // Versions that cannot be compared lead to an update rather than to none, so a damaged
        // local version does not keep a component from being updated.
        return true;
    }
}

// Compares the installed files with the hashes of the remote version and stops at the first that
// differs. A path that cannot be joined counts as not current, and a component without files
// counts as current.
bool ComponentUpdater::isInstalledCopyCurrent()
{
    std::vector<std::string> paths;
    try {
        for (const auto& file : m_component->files) {
            paths.push_back(updater_shared::joinManifestPath(m_component->installPath, file->path).string());
        }
    } catch (const std::exception& exception) {
        logging::logWarning("The files of component '{}' cannot be checked: {}", m_component->id, exception.what());
        return false;
    }
    // All paths are collected first so that their digests can be read in one call. One path is
    // added per file in the same order, which is why the index below fits both lists; skipping a
    // file in the loop above would break that pairing.
    const updater_shared::KnownDigests digests = updater_shared::FileIntegrity::digestsOf(paths);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        std::uint32_t ignored = 0;
        if (!updater_shared::FileIntegrity::check(
                paths[index], m_component->files[index]->hash, ignored, false, digests)) {
            logging::logInformation("The installed file '{}' of component '{}' is not the one of version {}.",
                paths[index], m_component->id, m_component->remoteVersion);
            return false;
        }
    }
    return true;
}

bool ComponentUpdater::prepareFiles(const UpdatableFiles& files, UpdatableFiles& toDownload, UpdatableFiles& downloaded)
{
    const std::string folder = downloadFolder();
    try {
        // The staging folders are the updater's own: a link in their place is replaced, so that
        // nothing is written where it leads.
        replaceLinkWithFolder(m_configuration.downloadPath());
        // The parent comes first, because the component's folder lies inside it and would
        // otherwise be created behind a link that stands in the parent's place.
        replaceLinkWithFolder(folder);
    } catch (const std::exception& exception) {
        logging::logError("Exception during creating download directory '{}': {}", folder, exception.what());
        (void)updater_shared::reportFileManipulationFailure(
            updater_shared::FileManipulationType::failed_creating_directories_for_path, folder, exception.what(),
            exception.what());
        return false;
    }
    // Kept in a member because verifyDownloadedFiles hands these digests on when it reads the new
    // downloads, so this method has to run before that one.
    m_preparedDigests = UpdatableFile::readDigestsAhead(files, m_component->installPath, folder);
    for (const auto& file : files) {
        file->checkIntegrity(m_component->installPath, folder, m_preparedDigests);
        switch (file->state) {
        case UpdatableFile::State::NeedsDownload:
            toDownload.push_back(file);
            break;
        case UpdatableFile::State::Downloaded:
            downloaded.push_back(file);
            // Bytes that need no download are counted at once, so progress does not start from
            // zero on a resumed update. With files of 10 (up to date), 20 (downloaded) and 30 (to
            // fetch) the total stands at 30 before the first request.
            m_totalBytes += file->size;
            break;
        case UpdatableFile::State::UpToDate:
            m_totalBytes += file->size;
            break;
        case UpdatableFile::State::Unchecked:
            break;
        }
    }
    return true;
}

// Runs prepare, download and verify in that order and names the step that failed. The fetched
// files join staged after all of them have passed verification. Files found ready during
// preparation are in staged from the start, so the list may hold entries even when the result is
// DownloadFailed or VerificationFailed.
ComponentUpdateResult ComponentUpdater::downloadComponent(const std::string& baseUri, UpdatableFiles& staged)
{
    const auto& id = m_component->id;
    logging::logInformation("Starting download of the component '{}'. Remote version: {}, current version: {}", id,
        m_component->remoteVersion, m_component->localVersion);
    const UpdatableFiles files = m_component->files;
    UpdatableFiles toDownload;
    if (!prepareFiles(files, toDownload, staged)) {
        logging::logWarning("Updater failed preparing files for component '{}'.", id);
        return ComponentUpdateResult::PreparationFailed;
    }
    // Announces the bytes already present before any request goes out, so listeners start from the
    // right base.
    emit bytesUpdated(m_totalBytes);
    if (!downloadFiles(baseUri, toDownload)) {
        logging::logWarning("Updater failed downloading files for component '{}'.", id);
        return ComponentUpdateResult::DownloadFailed;
    }
    emit bytesUpdated(m_totalBytes);
    if (!verifyDownloadedFiles(toDownload)) {
        logging::logWarning("Updater failed verifying files for component '{}'.", id);
        return ComponentUpdateResult::VerificationFailed;
    }
    staged.insert(staged.end(), toDownload.begin(), toDownload.end());
    logging::logInformation(
        "Download files complete for component '{}'. Total files downloaded: {}.", id, toDownload.size());
    return ComponentUpdateResult::Succeeded;
}

// Builds the component in the prefetch folder from two sources: files from the download folder,
// and the remaining ones from the installed copy. If nothing has to be fetched, the download and
// verify steps get an empty list and succeed without a request.
ComponentUpdateResult ComponentUpdater::prefetchComponent(const std::string& baseUri)
{
    const auto& id = m_component->id;
    logging::logInformation("Starting the prefetch. Remote version: {}, current version: {}",
        m_component->remoteVersion, m_component->localVersion);
    if (!preparePrefetchFolder()) {
        return ComponentUpdateResult::PrefetchFolderFailed;
    }
    UpdatableFiles toDownload;
    UpdatableFiles downloaded;
    if (!prepareFiles(m_component->files, toDownload, downloaded)) {
        logging::logWarning("Updater failed preparing files for component '{}'.", id);
        return ComponentUpdateResult::PreparationFailed;
    }
    if (!toDownload.empty()) {
        emit bytesUpdated(m_totalBytes);
    }
    if (!downloadFiles(baseUri, toDownload)) {
        logging::logWarning("Updater failed downloading files for component '{}'.", id);
        return ComponentUpdateResult::DownloadFailed;
    }
    // From here on the list stands for everything taken from the download folder, whether it was
    // there before or has just arrived. The copy of the installed files and the final result both
    // depend on this.
    downloaded.insert(downloaded.end(), toDownload.begin(), toDownload.end());
    if (!copyFiles(downloaded, downloadFolder(), prefetchFolder())) {
        logging::logWarning("Updater failed copying files during prefetch for component '{}'.", id);
        return ComponentUpdateResult::CopyFailed;
    }
    if (!verifyDownloadedFiles(toDownload)) {
        logging::logWarning("Updater failed verifying files for component '{}'.", id);
        return ComponentUpdateResult::VerificationFailed;
    }
    // Takes the files that did not come from the download folder. The comparison is between shared
    // pointers, which works because the lists hold the same file objects as the component. Of five
    // files, one fetched and one found ready make two in downloaded, so three are copied from the
    // installation.
    UpdatableFiles installed;
    std::copy_if(m_component->files.begin(), m_component->files.end(), std::back_inserter(installed),
        [&](const auto& file) { return std::find(downloaded.begin(), downloaded.end(), file) == downloaded.end(); });
    if (!copyFiles(installed, m_component->installPath, prefetchFolder())) {
        logging::logWarning("Updater failed copying files during prefetch for component '{}'.", id);
        return ComponentUpdateResult::CopyFailed;
    }
    logging::logInformation("Prefetch complete, total {} files updated", downloaded.size());
    return downloaded.empty() ? ComponentUpdateResult::NothingUpdated : ComponentUpdateResult::Succeeded;
}

// Copies the installed files as they stand, without a download or an integrity check. A failed
// copy is answered with PreparationFailed here, whereas prefetchComponent answers CopyFailed.
ComponentUpdateResult ComponentUpdater::trampolineFiles()
{
    logging::logInformation("Parsed metadata of {} files", m_component->files.size());
    if (!preparePrefetchFolder()) {
        return ComponentUpdateResult::PrefetchFolderFailed;
    }
    if (!copyFiles(m_component->files, m_component->installPath, prefetchFolder())) {
        logging::logWarning("Updater failed trampolining files for component '{}'.", m_component->id);
        return ComponentUpdateResult::PreparationFailed;
    }
    return ComponentUpdateResult::Succeeded;
}

// Starts one download and answers whether it could be started; how it ends is told by the
// callbacks. The caller must have put the file into m_inFlight already and must not hold m_mutex,
// which is locked here when the start fails.
bool ComponentUpdater::requestDownload(const std::string& address, const std::shared_ptr<UpdatableFile>& file)
{
    try {
        m_downloader.download(
            address, downloadFolder(), file, updater_shared::IFileDownloadClient::countProgressMode,
            [this](const auto& done) { onDownloadSucceeded(done); },
            [this](const auto& done) { onDownloadFailed(done); },
            [this](const auto& done) { onDownloadAborted(done); });
        // The file stays in m_inFlight, and one of the three callbacks takes it out.
        return true;
    } catch (const Poco::RuntimeException& exception) {
        logging::logError("Runtime Exception during downloading files: {} ({})", exception.what(), exception.message());
    } catch (const Poco::Exception& exception) {
        logging::logError("Exception during downloading files: {} ({})", exception.what(), exception.message());
    } catch (const std::exception& exception) {
        logging::logError("Exception during downloading files: {} ({})", exception.what(), exception.what());
    }
    // No callback follows a download that did not start.
    const std::lock_guard lock(m_mutex);
    // Without this the wait for an empty m_inFlight in downloadFiles would never end.
    m_inFlight.erase(file);
    return false;
}

// Schedules every file, then sleeps until callbacks report failures or nothing is left in flight,
// and asks again for files that failed. A download that cannot even be started ends the whole run
// without a retry. The callbacks use this object, so after a failure the method waits for the
// outstanding ones before it returns.
bool ComponentUpdater::downloadFiles(const std::string& baseUri, const UpdatableFiles& files)
{
    if (files.empty()) {
        return true;
    }
    // The redirect is resolved once, and all files and retries use the resulting address.
    const auto address = resolveBaseUriRedirect(m_sender, baseUri);
    if (!address.hasValue()) {
        return false;
    }

    bool failed = false;
    // Each file is asked for as soon as it is scheduled, so the first downloads go on while the
    // rest are scheduled. It is in flight before it is asked for: its answer may come at once.
    for (const auto& file : files) {
        if (failed) {
            break;
        }
        logging::logInformation("Scheduling download for file '{}'", file->path);
        {
            const std::lock_guard lock(m_mutex);
            m_inFlight.insert(file);
        }
        failed = !requestDownload(address.value(), file);
    }

    std::unique_lock lock(m_mutex);
    while (!failed) {
        // The condition is tested under the lock before sleeping, so answers that arrived while
        // files were still being scheduled are not missed.
        m_condition.wait(lock, [this] { return !m_failed.empty() || m_inFlight.empty(); });
        UpdatableFiles retries;
        for (const auto& file : m_failed) {
            logging::logDebug("Processing error for file '{}'", file->path);
            // The limit counts attempts, not retries. If it were 3, a file starting at zero
            // failures would be asked for again after its first and second failure, and the third
            // would end the download.
            if (file->failureCount >= attemptLimit) {
                logging::logWarning("Download failure count exceeded for file '{}'", file->path);
                failed = true;
                break;
            }
            logging::logInformation(
                "Rescheduling download for file '{}' after {} failures", file->path, file->failureCount);
            // Back in flight while the lock is still held, for the same reason as at the first
            // scheduling: the answer may come before requestDownload returns.
            m_inFlight.insert(file);
            retries.push_back(file);
        }
        m_failed.clear();
        if (!retries.empty()) {
            // Released because requestDownload locks the mutex itself when a start fails, and
            // because callbacks need it to deliver their answers.
            lock.unlock();
            for (const auto& file : retries) {
                // The request stands on the left of the || so that it is made even when failed is
                // already set. These files are in m_inFlight, and one that was skipped would never
                // get a callback, leaving the wait below without an end.
                failed = !requestDownload(address.value(), file) || failed;
            }
            lock.lock();
        }
        if (m_inFlight.empty()) {
            break;
        }
    }

    if (failed) {
        // The callbacks lock m_mutex, so holding it during abort would deadlock if the downloader
        // called them from within that call.
        lock.unlock();
        m_downloader.abort();
        lock.lock();
        logging::logDebug("Download has failed. Waiting for remaining requests to finish.");
        logging::logDebug("Files in progress: {}", m_inFlight.size());
        // Aborted, failed and successful downloads all leave m_inFlight through their callbacks,
        // so each kind brings this wait closer to its end.
        while (!m_inFlight.empty()) {
            m_condition.wait(lock);
            logging::logDebug("Files in progress: {}", m_inFlight.size());
        }
        // Downloads that failed during the wait are not retried, and their entries must not be
        // taken for failures of a later run.
        m_failed.clear();
    }
    logging::logDebug("Finished waiting for downloads");
    return !failed;
}

void ComponentUpdater::onDownloadSucceeded(const std::shared_ptr<UpdatableFile>& file)
{
    logging::logDebug("Download successful callback for file '{}'", file->path);
    // Under the lock: once the waiter sees the file gone it may destroy this updater.
    const std::lock_guard lock(m_mutex);
    m_inFlight.erase(file);
    m_condition.notify_all();
}

// Moves the file from one set to the other and raises its count under a single lock. If the waiter
// could look in between, it might find the file in neither set and take the download for finished,
// or compare an old count with the limit.
void ComponentUpdater::onDownloadFailed(const std::shared_ptr<UpdatableFile>& file)
{
    logging::logDebug("Download failed callback for file '{}'", file->path);
    const std::lock_guard lock(m_mutex);
    m_inFlight.erase(file);
    m_failed.insert(file);
    ++file->failureCount;
    m_condition.notify_all();
}

void ComponentUpdater::onDownloadAborted(const std::shared_ptr<UpdatableFile>& file)
{
    logging::logDebug("Download aborted callback for file '{}'", file->path);
    // Under the lock: once the waiter sees the file gone it may destroy this updater.
    const std::lock_guard lock(m_mutex);
    m_inFlight.erase(file);
    m_condition.notify_all();
}

// Checks the files again in the download folder and stops at the first whose state is not
// Downloaded, which is also reported as a hash mismatch. An exception gives false without such a
// report. An empty list passes.
bool ComponentUpdater::verifyDownloadedFiles(const UpdatableFiles& files)
{
    try {
        // The installed copies were read when the files were prepared; only the downloads are new.
        const auto digests
            = UpdatableFile::readDigestsAhead(files, m_component->installPath, downloadFolder(), m_preparedDigests);
        for (const auto& file : files) {
            file->checkIntegrity(m_component->installPath, downloadFolder(), digests);
            if (file->state == UpdatableFile::State::Downloaded) {
                logging::logInformation("File {} downloaded and verified", file->path);
                continue;
            }
            logging::logWarning("File {} failed verification after download and unzipping, aborting", file->path);
            reportHashMismatch(file->path, m_configuration.options());
            return false;
        }
        return true;
    } catch (const std::exception& exception) {
        logging::logError("Exception during verifying file {}", exception.what());
        return false;
    }
}

// Stops at the first file that cannot be copied and leaves the earlier copies in place. Poco
// errors from creating a folder or copying are handled in copyFile and arrive here as false; the
// handlers below deal with what is thrown outside those two steps.
bool ComponentUpdater::copyFiles(const UpdatableFiles& files, const std::string& from, const std::string& to)
{
    try {
        return std::all_of(files.begin(), files.end(), [&](const auto& file) { return copyFile(*file, from, to); });
    } catch (const Poco::FileAccessDeniedException& exception) {
        logging::logError("Access denied exception during moving files: {}, {}", exception.what(), exception.message());
        (void)updater_shared::reportFileManipulationFailure(
            updater_shared::FileManipulationType::failed_moving_files, exception.what(), exception.message());
    } catch (const Poco::Exception& exception) {
        logging::logError("Exception during moving files: {} ({})", exception.what(), exception.message());
        (void)updater_shared::reportFileManipulationFailure(
            updater_shared::FileManipulationType::failed_moving_files, exception.what(), exception.message());
    } catch (const std::exception& exception) {
        logging::logError("Exception during moving files: {} ({})", exception.what(), exception.what());
        (void)updater_shared::reportFileManipulationFailure(
            updater_shared::FileManipulationType::failed_moving_files, exception.what(), exception.what());
    }
    return false;
}

// Joins the same manifest path to both roots, so a file in a subfolder ends up in the same
// subfolder of the target.
bool ComponentUpdater::copyFile(const UpdatableFile& file, const std::string& from, const std::string& to)
{
    const std::string source = updater_shared::joinManifestPath(from, file.path).string();
    const std::string target = updater_shared::joinManifestPath(to, file.path).string();
    logging::logInformation("Copying '{}' to '{}'.", source, target);
    const std::string parent = std::filesystem::path(target).parent_path().string();
    try {
        // Succeeds when the folder already exists, so several files of one folder can each run
        // this step.
        Poco::File(parent).createDirectories();
    } catch (const Poco::Exception& exception) {
        logging::logError("Could not create directory '{}'. {}", parent, exception.displayText());
        return false;
    }
    try {
        Poco::File(source).copyTo(target);
    } catch (const Poco::Exception& exception) {
        logging::logError("Could not copy file {} to {}. {}", source, target, exception.displayText());
        return false;
    }
    return true;
}

// Empties and recreates the root of the prefetch path, not the component's own folder below it;
// that one comes into being when copyFile creates the parents of its targets.
bool ComponentUpdater::preparePrefetchFolder() const
{
    const std::string folder = m_configuration.prefetchPath();
    try {
        // Through the trash: a folder deleted where it is leaves its remains beside the installation.
        if (!Trash(m_configuration.downloadPath()).discard(folder)) {
            // Not a reason to stop: the folder is still created or reused, so files of an earlier
            // run may remain in it.
            logging::logWarning("Failed removing temporary prefetch path at {}", folder);
        }
        logging::logDebug("Creating prefetch directory at {}", folder);
        file_system::createDirectories(folder);
        return true;
    } catch (const error_handling::TracedError& error) {
        logging::logError("Failed preparing temporary prefetch directory at '{}': {}", folder, error.what());
        return false;
    }
}

// Sends a HEAD request, which brings no body, to find out where the base URI leads. The result is
// empty when the URI cannot be read, the request does not succeed or it was aborted.
fundamentals::Optional<std::string> resolveBaseUriRedirect(http::RequestSender& sender, const std::string& baseUri)
{
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::Medium);
    std::string baseUrl;
    try {
        const http::Uri uri(QUrl(QString::fromStdString(baseUri), QUrl::TolerantMode));
        request.endpoint = uri.endpoint;
        request.path = uri.path;
        request.query = uri.query;
        // Taken from the parsed request rather than from baseUri, since tolerant parsing may
        // rewrite the text, for example by encoding a space. Comparing with the raw string later
        // could then show a redirect where there was none.
        baseUrl = http::urlText(request);
    } catch (const std::exception& exception) {
        logging::logError("Failed to send HEAD request for base URI: {}.", baseUri);
        logging::logDebug("{}", exception.what());
        return {};
    }
    request.method = http::HttpMethod::Head;
    http::HttpResponse response;
    const auto state = http::synchronous_request::perform(
        sender, request, response, headRetryMode, fundamentals::processAbortSignal());
    if (state != http::synchronous_request::RequestState::Succeeded || request.processingState->isAborted()) {
        logging::logError("Failed to send HEAD request for base URI: {}.", baseUri);
        return {};
    }
    // The request is compared with its own text from before the call, so a difference means that
    // performing it has changed its address. Without a redirect the caller gets its baseUri back
    // unchanged.
    if (http::urlText(request) == baseUrl) {
        logging::logInformation("Base URI '{}' does not redirect anywhere.", baseUri);
        return baseUri;
    }
    logging::logInformation("Base URI '{}' resulted in redirect to '{:uo}'.", baseUri, request);
    return fmt::format("{:u}", request);
}

} // namespace zel::updater_components
