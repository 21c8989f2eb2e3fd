#pragma once

// Fetches a component's manifest from the update service, checks its detached signature and
// parses it into the component. Runs on the updater's worker thread and blocks it for the
// requests.

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_metadata/MetadataRetrievalResult.h"

#include <functional>
#include <memory>
#include <string>

namespace zel::http {
class RequestSender;
}

namespace zel::problem_reports {
class ProblemReport;
}

namespace zel::updater_shared {
class IUpdaterConfiguration;
struct UpdatableComponent;
} // namespace zel::updater_shared

namespace zel::updater_components {

using updater_metadata::MetadataRetrievalResult;

// The bare hosts (without scheme) of the current environment's configuration service, which
// serves the manifests, and of its file service, the default base address of the files.
struct UpdateServiceHosts {
    std::string configurationHost;
    std::string filesHost;
};

// Hands a problem report on; by default to the process-wide sender, when one is installed.
using ReportScheduler = std::function<void(const problem_reports::ProblemReport&)>;

class IWebConfigClient {
public:
    virtual ~IWebConfigClient() = default;
    // Fills the component from its manifest. Never throws for HTTP, signature or parse failures.
    [[nodiscard]] virtual MetadataRetrievalResult retrieveManifest(
        const std::shared_ptr<updater_shared::UpdatableComponent>& component)
        = 0;
};

class WebConfigClient final : public IWebConfigClient {
public:
    // Keeps the references. The clock times the requests and the waits between their attempts.
    WebConfigClient(const updater_shared::IUpdaterConfiguration& configuration, http::RequestSender& sender,
        UpdateServiceHosts hosts, ReportScheduler reports = {},
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

    // Fetches "https://{host}/{component}/7/{channel}/files-windows.json" and, after a 404 on a
    // channel other than the fallback channel, once more on the fallback channel, which the
    // component then keeps. Only a manifest whose signature verifies is parsed; what the parser
    // read stays in the component also when it fails. Keeps the verified manifest and its
    // signature in the component. A manifest above 64 MiB counts as a failed fetch.
    [[nodiscard]] MetadataRetrievalResult retrieveManifest(
        const std::shared_ptr<updater_shared::UpdatableComponent>& component) override;

    // The signature text at "https://{host}/{signaturePath}" when it was fetched, holds at most
    // 16 KiB and looks like Base64 text. Throws TracedError otherwise.
    [[nodiscard]] static std::string verifyManifestSignature(http::RequestSender& sender, const std::string& host,
        const std::string& signaturePath, const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

    // True only when the signature fetched from the path verifies over the manifest bytes; every
    // failure is logged and gives false. Never throws; always holds a value. The fetched
    // signature goes to signatureText when given.
    [[nodiscard]] static fundamentals::Optional<bool> checkManifestSignature(http::RequestSender& sender,
        const std::string& host, const std::string& signaturePath, const std::string& manifestText,
        std::string* signatureText = nullptr,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock()) noexcept;

private:
    const updater_shared::IUpdaterConfiguration& m_configuration;
    http::RequestSender& m_sender;
    UpdateServiceHosts m_hosts;
    ReportScheduler m_reports;
    const fundamentals::SteadyClock& m_clock;
};

} // namespace zel::updater_components
