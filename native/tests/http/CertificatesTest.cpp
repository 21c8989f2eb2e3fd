/*
 * Checks how a bundle of authority certificates becomes the process-wide default TLS
 * configuration, and what happens when the bundle is missing, empty or does not cover the server.
 * The fixture saves and restores that configuration, since it would otherwise leak into later
 * tests. The tests of loadCertificatesOnce() run in fresh processes, because its memory of an
 * earlier success lasts as long as the process.
 */
#include "zel/http/Certificates.h"

#include "zel/error_handling/TracedError.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zel::http {
namespace {

// The fixture folder comes from a macro. The two paths below are built from this string, so it
// must stay above them: globals of one file are initialised from top to bottom.
const std::string fixtures = ZEL_HTTP_FIXTURES;
const std::string oneCertificate = fixtures + "/one-certificate.pem";
const std::string twoCertificates = fixtures + "/two-certificates.pem";

QList<QSslCertificate> certificatesIn(const std::string& path)
{
    // FixedString takes the path literally, so that characters such as brackets or an asterisk in
    // a folder name do not act as a pattern.
    return QSslCertificate::fromPath(
        QString::fromStdString(path), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}

QList<QSslCertificate> installedCertificates()
{
    return QSslConfiguration::defaultConfiguration().caCertificates();
}

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    QByteArray body;
};

// One GET through a new network access manager, under the default TLS configuration in force.
Fetched fetch(const std::string& url)
{
    // A new manager has no open connections. With a shared one, a connection made under an earlier
    // bundle could be reused and no new handshake would test the current one.
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    EXPECT_TRUE(test_support::processEventsUntil([reply] { return reply->isFinished(); })) << url;
    // Error and body are copied out here, before the manager and its reply go away.
    Fetched fetched{reply->error(), reply->readAll()};
    reply->deleteLater();
    return fetched;
}

// Puts the default TLS configuration back after each test.
class CertificatesTest : public ::testing::Test {
protected:
    ~CertificatesTest() override
    {
        QSslConfiguration::setDefaultConfiguration(m_previous);
        logging::setConfiguredLoggers({});
    }

private:
    // Saved when the fixture is constructed, which is before the test body can install a bundle.
    QSslConfiguration m_previous = QSslConfiguration::defaultConfiguration();
};

TEST_F(CertificatesTest, theBundleReplacesTheSystemCertificatesAndIsLogged)
{
    // Without this check an unreadable fixture could pass unnoticed, as the comparison below would
    // then set one empty list against another.
    ASSERT_EQ(certificatesIn(twoCertificates).size(), 2);
    logging::setConfiguredLoggers({{"HttpTraffic", 8}});
    test_support::LogCapture traffic("HttpTraffic");

    loadCertificates(twoCertificates);

    EXPECT_EQ(installedCertificates(), certificatesIn(twoCertificates));
    // The certificates are installed as authorities to check servers against; none becomes a
    // certificate of the client's own.
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration().localCertificateChain().isEmpty());
    EXPECT_TRUE(traffic.contains("Successfully loaded the certificates inside '" + twoCertificates + "'."));
}

TEST_F(CertificatesTest, aMissingBundleIsAnErrorForTheUserAndInstallsNothing)
{
    // A valid bundle goes in first, so that the last check can tell an untouched list from a
    // cleared one. The capture starts after it, which makes the first captured message that of the
    // failed load.
    loadCertificates(oneCertificate);
    test_support::LogCapture capture(logging::defaultLoggerName());
    const std::string missing = fixtures + "/missing.pem";
    try {
        loadCertificates(missing);
        FAIL() << "no error";
    } catch (const error_handling::NonRecoverableErrorNotification& error) {
        EXPECT_EQ(error.message(),
            "The certificate file was not found. This is an essential component. Please reinstall the application.");
    }
    EXPECT_TRUE(capture.contains("The certificate file was not found at '" + missing + "'."));
    EXPECT_EQ(capture.messages().at(0).getPriority(), Poco::Message::PRIO_FATAL);
    EXPECT_EQ(installedCertificates(), certificatesIn(oneCertificate));
}

TEST_F(CertificatesTest, aFileWithoutCertificatesInstallsAnEmptyList)
{
    const test_support::TemporaryFolder folder;
    // A file that exists but holds no certificate is no error: it replaces the list with an empty
    // one.
    loadCertificates(folder.writeFile("empty.pem", "no certificate here\n"));
    EXPECT_TRUE(installedCertificates().isEmpty());
}

TEST_F(CertificatesTest, theServerIsTrustedThroughTheBundleAndRefusedThroughAForeignOne)
{
    test_support::TestHttpServer server;
    server.script("GET", "/status", {test_support::ScriptedReply::ok(R"({"status":"ok"})", "application/json")});

    loadCertificates(test_support::testAuthorityPath());
    const Fetched trusted = fetch(server.httpsUrl("/status"));
    EXPECT_EQ(trusted.error, QNetworkReply::NoError);
    EXPECT_EQ(trusted.body, QByteArray(R"({"status":"ok"})"));

    // The same server is asked again with a different authority installed, so a change in the
    // result comes from the bundle.
    loadCertificates(test_support::foreignAuthorityPath());
    const Fetched refused = fetch(server.url(test_support::Listener::Https, "/status", "localhost"));
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
    // Still one request, the trusted one: the refused connection failed in the handshake, before
    // any HTTP was sent.
    EXPECT_EQ(server.requestsTo("/status").size(), 1U);
}

TEST(CertificatesOnceTest, afterASuccessLaterCallsReadNothing)
{
    test_support::runInFreshProcess([] {
        loadCertificatesOnce(oneCertificate);
        // This path would throw if it were read, and the bundle after it would change the
        // installed list. Neither happens once a load has succeeded.
        EXPECT_NO_THROW(loadCertificatesOnce(fixtures + "/missing.pem"));
        loadCertificatesOnce(twoCertificates);
        EXPECT_EQ(installedCertificates(), certificatesIn(oneCertificate));
    });
}

TEST(CertificatesOnceTest, aFailedFirstCallLetsTheNextCallTryAgain)
{
    test_support::runInFreshProcess([] {
        const test_support::TemporaryFolder folder;
        const std::string path = folder.filePath("resources/certificates.pem");
        // The file is not there yet, so the first attempt fails. Only a success may count as done;
        // otherwise the second call would return without installing anything.
        EXPECT_THROW(loadCertificatesOnce(path), error_handling::NonRecoverableErrorNotification);

        std::filesystem::create_directories(folder.filePath("resources"));
        std::filesystem::copy_file(twoCertificates, path);
        loadCertificatesOnce(path);
        EXPECT_EQ(installedCertificates(), certificatesIn(twoCertificates));
    });
}

} // namespace
} // namespace zel::http
