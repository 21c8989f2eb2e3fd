/*
 * Reads a PEM file and makes its certificates the CA list of Qt's default TLS configuration,
 * either on each call or once for the process. The default is process-wide state, so it is
 * replaced only after the whole file has been read and checked.
 */
#include "zel/http/Certificates.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <QtCore/QFile>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <fmt/format.h>

#include <mutex>

namespace zel::http {

void loadCertificates(const std::string& path)
{
    // Works on a copy of the default configuration; a throw further down drops the copy and leaves
    // the default as it was.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QFile file(fundamentals::toQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        logging::logFatal("The certificate file was not found at '{}'.", path);
        throw error_handling::NonRecoverableErrorNotification(
            "The certificate file was not found. This is an essential component. Please reinstall the application.");
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromDevice(&file, QSsl::Pem);
    for (const QSslCertificate& certificate : certificates) {
        if (certificate.isNull()) {
            throw error_handling::TracedError(
                fmt::format("Failed to load valid a certificate from '{}'. Certificate in chain:\n{}", path,
                    certificate.toText().toStdString()));
        }
    }
    configuration.setCaCertificates(certificates);
    configuration.setLocalCertificateChain({});
    // Connections that start from the default configuration take up the new CA list from here on,
    // so this has to run before they are made.
    QSslConfiguration::setDefaultConfiguration(configuration);
    logging::httpTrafficLogger.information("Successfully loaded the certificates inside '{}'.", path);
}

void loadCertificatesOnce(const std::string& path)
{
    // A mutex and a flag rather than std::call_once, whose retry after a throwing call is not
    // dependable on every standard library.
    static std::mutex mutex; // guards loaded and the loading itself
    static bool loaded = false;
    // Held during the whole load, so a second caller waits and then sees the final value of the
    // flag.
    const std::lock_guard lock(mutex);
    if (!loaded) {
        loadCertificates(path);
        // Set only after the load has returned: an exception skips this line and releases the
        // lock, which leaves the next caller free to try again.
        loaded = true;
    }
}

} // namespace zel::http
