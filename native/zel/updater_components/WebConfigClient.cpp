/*
 * Gets a component's manifest over HTTPS, proves it with a separate signature file and only then
 * lets the parser fill the component. A 404 can switch the component to its fallback channel for
 * one more fetch. The signature path is derived from the manifest path that was used last, so both
 * come from the same channel. Each failing stage logs, sends its own kind of report and returns
 * its own result, so the later stages do not run.
 */
#include "zel/updater_components/WebConfigClient.h"

#include "zel/crypto/Signature.h"
#include "zel/http/HttpResponse.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/updater_components/ManifestParser.h"
#include "zel/updater_components/ManifestPaths.h"
#include "zel/updater_components/ManifestSignature.h"
#include "zel/updater_metadata/TextRetrieval.h"
#include "zel/updater_shared/SelfUpdateReports.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <utility>

namespace zel::updater_components {

namespace {

constexpr int manifestRetryMode = 2;
constexpr int signatureRetryMode = 1;
constexpr std::chrono::seconds requestTimeout{15};
constexpr int notFound = 404;
// Far above any real manifest or signature; a reply beyond them is a misbehaving host or proxy.
constexpr std::size_t maximumManifestSize = 64 * 1024 * 1024;
constexpr std::size_t maximumSignatureSize = 16 * 1024;

// Builds the report only when someone takes it: without an installed sender there is no report
// context either. A report that cannot be built or handed on must not change the result.
template <typename Report, typename... Arguments>
void sendReport(const ReportScheduler& scheduler, Arguments&&... arguments) noexcept
{
    try {
        // A scheduler given to the constructor takes the place of the process-wide sender; the
        // report goes to one of them, not to both.
        if (scheduler) {
            scheduler(Report(std::forward<Arguments>(arguments)...));
            return;
        }
        problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
        if (sender != nullptr) {
            (void)sender->scheduleReport(Report(std::forward<Arguments>(arguments)...));
        }
    } catch (const std::exception& error) {
        logging::logError("Failed to send a problem report. {}", error.what());
    }
}

std::string urlOf(const std::string& host, const std::string& path)
{
    return fmt::format("https://{}/{}", host, path);
}

bool hasStatus(const http::HttpResponse& response, int status)
{
    // A response without a status matches no number, so a connection that failed before any answer
    // is not taken for a 404.
    return response.status.hasValue() && static_cast<int>(response.status.value()) == status;
}

} // namespace

WebConfigClient::WebConfigClient(const updater_shared::IUpdaterConfiguration& configuration,
    http::RequestSender& sender, UpdateServiceHosts hosts, ReportScheduler reports,
    const fundamentals::SteadyClock& clock)
    : m_configuration(configuration)
    , m_sender(sender)
    , m_hosts(std::move(hosts))
    , m_reports(std::move(reports))
    , m_clock(clock)
{
}

MetadataRetrievalResult WebConfigClient::retrieveManifest(
    const std::shared_ptr<updater_shared::UpdatableComponent>& component)
{
    std::string path = manifestPath(component->id, component->channel);
    std::string url = urlOf(m_hosts.configurationHost, path);
    std::string body;
    http::HttpResponse response;
    MetadataRetrievalResult result = updater_metadata::retrieveText(
        m_sender, url, body, response, manifestRetryMode, requestTimeout, maximumManifestSize, m_clock);

    // Only a 404 leads to the fallback: a timeout or a server error says nothing about whether the
    // channel exists. When both channels are the same, a second request would ask for the same
    // path again.
    if (result != MetadataRetrievalResult::OK && hasStatus(response, notFound)
        && component->channel != component->fallbackChannel) {
        logging::logWarning(
            "Failed to retrieve manifest for component '{}', using update channel '{}'. Using fallback channel: '{}'.",
            component->id, component->channel, component->fallbackChannel);
        // Written into the component before the second fetch, so it stays on the fallback channel
        // even if that fetch fails too.
        component->channel = component->fallbackChannel;
        path = manifestPath(component->id, component->channel);
        url = urlOf(m_hosts.configurationHost, path);
        // Body and response are cleared so that nothing of the first answer is left in what is
        // checked, logged or reported after the second.
        body.clear();
        response = http::HttpResponse();
        result = updater_metadata::retrieveText(
            m_sender, url, body, response, manifestRetryMode, requestTimeout, maximumManifestSize, m_clock);
    }

    if (result != MetadataRetrievalResult::OK) {
        logging::logWarning("Updater failed downloading manifest {} (response code: {}).", path, response.status);
        // After a fallback, the URL and the status are those of the second request, not of the
        // channel first asked for.
        sendReport<updater_shared::SelfUpdateServerErrorReport>(
            m_reports, url, fmt::format("{:``{:c}}", response.status));
        return result;
    }

    // Appended to the current path, so after a fallback the signature of the fallback channel's
    // manifest is fetched.
    const std::string signaturePath = path + ".sig";
    std::string signature;
    const fundamentals::Optional<bool> signatureValid
        = checkManifestSignature(m_sender, m_hosts.configurationHost, signaturePath, body, &signature, m_clock);
    // A signature that could not be fetched arrives here as false as well, so it gives the same
    // result as one that does not match.
    if (!signatureValid.hasValue() || !signatureValid.value()) {
        logging::logError("The self-update manifest signature for the component '{}' is not valid.", component->id);
        sendReport<updater_shared::InvalidSelfUpdateManifestSignatureReport>(m_reports, signaturePath);
        return MetadataRetrievalResult::InvalidManifestSignature;
    }
    // Stored once the signature has verified but before parsing, so the component keeps both texts
    // even when the parser fails. The body is copied because the parser and the error report still
    // need it.
    component->signedManifest = body;
    component->manifestSignature = std::move(signature);

    // The parser writes straight into the component's fields, with the files host as the default
    // base address.
    if (!parseManifest(body, m_hosts.filesHost, component->remoteVersion, component->files, component->symlinks,
            component->baseUri, component->forceUpdate)) {
        logging::logWarning("Updater failed parsing metadata for manifest {}.\n{}", path, response);
        sendReport<updater_shared::SelfUpdateParsingErrorReport>(m_reports, path, body);
        return MetadataRetrievalResult::ParsingError;
    }
    logging::logInformation("Parsed metadata of {files} files and {links} symbolic links for component '{component}'. "
                            "Remote version: {version}, channel: '{channel}'. URI: {uri} Force update: {force}.",
        fmt::arg("files", component->files.size()), fmt::arg("links", component->symlinks.size()),
        fmt::arg("component", component->id), fmt::arg("version", component->remoteVersion),
        fmt::arg("channel", component->channel), fmt::arg("uri", component->baseUri),
        fmt::arg("force", component->forceUpdate));
    return MetadataRetrievalResult::OK;
}

std::string WebConfigClient::verifyManifestSignature(http::RequestSender& sender, const std::string& host,
    const std::string& signaturePath, const fundamentals::SteadyClock& clock)
{
    std::string body;
    http::HttpResponse response;
    const MetadataRetrievalResult result = updater_metadata::retrieveText(sender, urlOf(host, signaturePath), body,
        response, signatureRetryMode, requestTimeout, maximumSignatureSize, clock);
    // The result of the fetch goes along with the text, so a failed fetch and an unfit text are
    // both turned down in this one call, by an exception.
    return acceptSignatureText(result, std::move(body));
}

fundamentals::Optional<bool> WebConfigClient::checkManifestSignature(http::RequestSender& sender,
    const std::string& host, const std::string& signaturePath, const std::string& manifestText,
    std::string* signatureText, const fundamentals::SteadyClock& clock) noexcept
{
    try {
        std::string signature = verifyManifestSignature(sender, host, signaturePath, clock);
        // Checked over the manifest text exactly as received; any change to it before this call,
        // even to its line ends, would make the signature fail.
        const bool valid = crypto::verifySignature(signature, manifestText);
        // Handed out whether or not it verified, so the caller must look at the returned value
        // before keeping it. When the fetch throws, the caller's string stays as it was.
        if (signatureText != nullptr) {
            *signatureText = std::move(signature);
        }
        return valid;
    } catch (const std::exception& exception) {
        logging::logError("Failed to verify manifest signature. {}", exception.what());
        // Returns false rather than an empty Optional, so a failed check can never be mistaken for
        // one that was not made.
        return false;
    }
}

} // namespace zel::updater_components
