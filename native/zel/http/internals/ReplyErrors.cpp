/*
 * Logs each reply error twice: the general log gets numeric codes with the reply ID and processor
 * name, while the descriptive text goes to the HTTP traffic logger.
 */
#include "zel/http/internals/ReplyErrors.h"

#include "zel/http/internals/ValueMasking.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <QtNetwork/QNetworkReply>

#include <fmt/format.h>

namespace zel::http::internals {
namespace {

// The SSL message already puts quotes around its code list, so codes 6 and 11 joined with this
// read '6', '11'.
constexpr std::string_view separator = "', '";

// Codes without descriptions, for the general log; an empty list gives an empty text.
std::string sslErrorCodes(const QList<QSslError>& errors)
{
    std::string text;
    for (const QSslError& error : errors) {
        if (!text.empty()) {
            text += separator;
        }
        text += fmt::format("{}", static_cast<int>(error.error()));
    }
    return text;
}

} // namespace

std::string describeSslErrors(const QList<QSslError>& errors)
{
    std::string text;
    for (const QSslError& error : errors) {
        if (!text.empty()) {
            text += separator;
        }
        text += fmt::format("{} ({})", error.errorString().toStdString(), static_cast<int>(error.error()));
    }
    return text;
}

void onReplyErrorOccurred(std::string_view logUrlText, std::uint64_t requestId, std::string_view setName,
    int networkError, const QNetworkReply& reply)
{
    logging::logError("Request URL '{}', reply ID {} had an error, Qt error code {} in the '{}' processor.", logUrlText,
        requestId, networkError, setName);
    // Qt's error text can quote the request URL, so queries in it are masked before it is written.
    logging::httpTrafficLogger.information("Additional details about error code from reply with ID {}: {}", requestId,
        maskedQueriesInText(reply.errorString().toStdString()));
}

void onReplySslErrors(std::uint64_t requestId, std::string_view setName, const QList<QSslError>& errors)
{
    // Both lines list the same errors in the same order and carry the reply ID, so a code here can
    // be matched to its description.
    logging::logError("Reply ID {} had an SSL error, Qt SSL error codes '{}' in the '{}' processor.", requestId,
        sslErrorCodes(errors), setName);
    logging::httpTrafficLogger.information(
        "Additional details about SSL error codes from reply with ID {}: {}", requestId, describeSslErrors(errors));
}

} // namespace zel::http::internals
