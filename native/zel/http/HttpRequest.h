#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/CaseInsensitiveStringMap.h"
#include "zel/http/HttpMessage.h"
#include "zel/http/PlainTextFormatter.h"
#include "zel/http/ServiceEndpoint.h"
#include "zel/http/TransferRateFloor.h"

#include <QtCore/QString>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zel::http {

// One request, built by its caller through the public fields and handed to a RequestSender.
// Copies are independent values except for the processing state, which every copy shares, so
// an abort through any copy reaches the one the client holds.
class HttpRequest : public HttpMessage {
public:
    // How the authenticated client authorises the request: not at all, with an "Authorization"
    // bearer header, or with the access token as the query item "token". No text form.
    enum class AuthorizationMode : std::uint8_t {
        None = 0,
        Header = 1,
        QueryParameter = 2,
    };

    enum class Priority : std::uint8_t {
        Low = 0,
        Medium = 1,
        High = 2,
    };

    // Which request queue processor sends the request.
    enum class QueueType : std::uint8_t {
        GameDownload = 0,
        Normal = 1,
    };

    enum class FillResult : std::uint8_t {
        NoFiller = 0,
        Success = 1,
        NotAuthorizedError = 2,
        ServerProblemError = 3,
        ConnectionProblemError = 4,
        RetriesCountReached = 5,
    };

    // Called by the client before sending a request whose path is empty, to complete it in place.
    using Filler = std::function<FillResult(HttpRequest&)>;

    // Shared by every copy of one request; any thread. Aborted is set at most once and never
    // cleared.
    class ProcessingState {
    public:
        void abort();
        [[nodiscard]] bool isAborted() const;
        void setPaused(bool paused);
        [[nodiscard]] bool isPaused() const;
        // Both flags read under one lock.
        [[nodiscard]] bool isAbortedOrPaused() const;

    private:
        mutable std::recursive_mutex m_mutex; // guards m_aborted and m_paused
        bool m_aborted = false;
        bool m_paused = false;
    };

    // Takes the next process-wide request id (the first request of a process has id 1).
    HttpRequest(AuthorizationMode authorizationMode, Priority priority);

    // Copies keep the id and share the processing state; a moved-from request has no
    // processing state.
    HttpRequest(const HttpRequest&) = default;
    HttpRequest& operator=(const HttpRequest&) = default;
    HttpRequest(HttpRequest&&) noexcept = default;
    HttpRequest& operator=(HttpRequest&&) noexcept = default;
    ~HttpRequest() override;

    // Only for a "Get", and only when the client has an ETag database.
    bool eTagCachingEnabled = false;
    // Plain (decoded) keys and values; encoded once when the URL text is written.
    CaseInsensitiveStringMap query;
    HttpMethod method = HttpMethod::Unknown;
    // Without its leading "/"; written as stored.
    QString path;
    ServiceEndpoint endpoint;
    AuthorizationMode authorizationMode;
    // The network transfer timeout and the bound of a blocking wait; 0 means no bound.
    std::chrono::seconds timeout{10};
    // Bounds the whole transfer, which the timeout alone does not while bytes trickle in.
    TransferRateFloor transferRateFloor;
    // Bits of ContentEncoding; the empty set means identity only.
    std::uint32_t acceptedEncodings = 3;
    Priority priority;
    std::uint64_t requestId;
    QueueType queueType = QueueType::Normal;
    fundamentals::Optional<Filler> filler;
    std::shared_ptr<ProcessingState> processingState = std::make_shared<ProcessingState>();
};

// "Low", "GameDownload", "NoFiller", ...; each throws the strong-enumeration conversion error
// for a value outside its enumeration.
[[nodiscard]] std::string_view toText(HttpRequest::Priority priority);
[[nodiscard]] std::string_view toText(HttpRequest::QueueType queueType);
[[nodiscard]] std::string_view toText(HttpRequest::FillResult result);

// The URL that is sent: endpoint text, "/", path and query text.
[[nodiscard]] std::string urlText(const HttpRequest& request);
// The same with sensitive query values shortened, for log lines.
[[nodiscard]] std::string maskedUrlText(const HttpRequest& request);
// The traffic-log dump: id, version, method, masked URL, headers and the body with sensitive
// form fields or JSON members shortened ("EMPTY" for no body).
[[nodiscard]] std::string dumpText(const HttpRequest& request);

} // namespace zel::http

template <>
inline constexpr bool zel::http::isPlainTextEnumeration<zel::http::HttpRequest::Priority> = true;
template <>
inline constexpr bool zel::http::isPlainTextEnumeration<zel::http::HttpRequest::QueueType> = true;
template <>
inline constexpr bool zel::http::isPlainTextEnumeration<zel::http::HttpRequest::FillResult> = true;

// "{:u}" the URL that is sent, "{:uo}" the URL for log lines, "{}" the dump.
template <>
struct fmt::formatter<zel::http::HttpRequest> {
    enum class Form : std::uint8_t { Dump, Url, MaskedUrl };
    Form form = Form::Dump;

    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin())
    {
        auto position = context.begin();
        if (position != context.end() && *position == 'u') {
            form = Form::Url;
            ++position;
            if (position != context.end() && *position == 'o') {
                form = Form::MaskedUrl;
                ++position;
            }
        }
        if (position != context.end() && *position != '}') {
            throw fmt::format_error("invalid format specifier");
        }
        return position;
    }

    template <typename FormatContext>
    auto format(const zel::http::HttpRequest& request, FormatContext& context) const -> decltype(context.out())
    {
        std::string text;
        switch (form) {
        case Form::Url:
            text = zel::http::urlText(request);
            break;
        case Form::MaskedUrl:
            text = zel::http::maskedUrlText(request);
            break;
        case Form::Dump:
            text = zel::http::dumpText(request);
            break;
        }
        return std::copy(text.begin(), text.end(), context.out());
    }
};
