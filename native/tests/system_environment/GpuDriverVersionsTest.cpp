#include "zel/system_environment/GpuDriverVersions.h"

#include "platform/registry/RegistryKey.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "zel/json/Parsing.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/operating_system/WindowsRegistry.h"
#include "zel/problem_reports/NetworkAccessManager.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/system_environment/FailedDriverVersionDetectionReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zel::system_environment {
namespace {

using fundamentals::Optional;
using fundamentals::Version;
using test_support::processEventsUntil;
using test_support::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::Not;

// Values of one adapter's subkey; an invalid QVariant is a value that reads as null.
using SubKey = std::map<QString, QVariant>;

struct SentReport {
    std::string vendor;
    std::string message;
};

// Display adapters in a registry of the test's own, and a report sender posting to a loopback
// server.
class GpuDriverVersionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logging::setDefaultLoggerName("zel-launcher");
        restart();
    }

    // A fresh sender, whose resend window is empty, and a server without requests.
    void restart()
    {
        m_server.reset();
        m_server.script("POST", m_eventsPath, {ScriptedReply::ofStatus(204)});
        const std::string base = m_server.httpUrl("");
        problem_reports::ProblemReportSender::install(
            true, [base] { return QString::fromStdString(base); }, "master", "ZELlauncher",
            std::make_unique<problem_reports::internals::QtNetworkAccessManager>(), m_clock);
        m_capture.reset();
        m_capture.emplace("zel-launcher");
    }

    void TearDown() override { problem_reports::ProblemReportSender::uninstall(); }

    void addAdapter(const QString& name, const SubKey& values)
    {
        platform::registry::RegistryKey key(displayAdapterClassKey);
        key.beginGroup(name);
        for (const auto& [valueName, value] : values) {
            ASSERT_TRUE(key.setValue(valueName, value));
        }
    }

    // The reports that reached the server: as many as the sender logged as scheduled and did not
    // discard since the last restart.
    std::vector<SentReport> sentReports()
    {
        std::size_t scheduled = 0;
        for (const std::string& line : m_capture->lines()) {
            scheduled += line.starts_with("Scheduling problem report") ? 1 : 0;
            scheduled -= line.starts_with("Discarding the problem report") ? 1 : 0;
        }
        EXPECT_TRUE(processEventsUntil([&] {
            return m_server.requestsTo(m_eventsPath).size() >= scheduled
                && !problem_reports::ProblemReportSender::instance()->hasPendingReports();
        }));
        std::vector<SentReport> reports;
        for (const auto& request : m_server.requestsTo(m_eventsPath)) {
            Poco::JSON::Object::Ptr body;
            EXPECT_TRUE(json::tryParseObject(request.body, body));
            const auto data = body->getObject("data");
            EXPECT_EQ(data->getValue<std::string>("problem_sub_type"), "driver_detection_failed");
            reports.push_back(
                {data->getValue<std::string>("gpu_vendor"), data->getValue<std::string>("cpp_error_message")});
        }
        return reports;
    }

    const std::string m_eventsPath = "/clients/60819043817756601/events";
    test_support::IsolatedFolderRoots m_roots;
    test_support::TestHttpServer m_server;
    test_support::FakeSteadyClock m_clock;
    std::optional<test_support::LogCapture> m_capture;
};

GpuDriverVersions versions(Optional<Version> nvidia, Optional<Version> amd, Optional<Version> intel)
{
    return {{GpuVendors::Nvidia, std::move(nvidia)}, {GpuVendors::Amd, std::move(amd)},
        {GpuVendors::Intel, std::move(intel)}};
}

struct AdapterCase {
    std::string name;
    std::vector<SubKey> adapters;
    GpuDriverVersions expected;
    // At most one report: a second within the sender's resend window would be dropped.
    Optional<std::string> reportedVendor;
    std::string reportedMessage;
};

const QVariant nullValue;

std::vector<AdapterCase> adapterCases()
{
    const QString model = driverDescriptionValue;
    const QString version = driverVersionValue;
    const QString radeon = radeonSoftwareVersionValue;
    return {
        {"highestNvidiaVersionWins",
            {{{model, "NVIDIA GeForce RTX 3070"}, {version, "31.0.15.3623"}},
                {{model, "NVIDIA GeForce RTX 3070"}, {version, "31.0.15.5222"}}},
            versions(Version{552, 22, 0, 0}, {}, {}), {}, ""},
        {"otherNvidiaNamesMatchIgnoringCase",
            {{{model, "nvidia quadro"}, {version, "30.0.14.9649"}}, {{model, "TITAN Xp"}, {version, "31.0.15.3623"}}},
            versions(Version{536, 23, 0, 0}, {}, {}), {}, ""},
        {"shortNvidiaVersionIsReported", {{{model, "GeForce GTX 1080"}, {version, "1.2.3"}}}, versions({}, {}, {}),
            std::string("Nvidia"), "Unexpected NVIDIA driver version format: '1.2.3'"},
        {"nullNvidiaVersionIsReported", {{{model, "GeForce GTX 1080"}, {version, nullValue}}}, versions({}, {}, {}),
            std::string("Nvidia"), "Failed to get driver version for 'GeForce GTX 1080'."},
        {"amdVersionComesFromTheSoftwareVersionWhateverTheModel",
            {{{model, "Display 7900"}, {version, "31.0.22000.11"}, {radeon, "23.11.1"}}},
            versions({}, Version{23, 11, 1, 0}, {}), {}, ""},
        {"amdVersionThatIsNoVersionIsReportedWithoutTrace",
            {{{model, "Radeon RX 7900"}, {version, "31.0.22000.11"}, {radeon, "beta"}}}, versions({}, {}, {}),
            std::string("Amd"),
            "Failed to get driver version for 'Radeon RX 7900': The version 'beta' does not conform to the format "
            "Major.Minor.[Patch.Build]."},
        {"nullAmdVersionIsReported", {{{model, "Radeon RX 7900"}, {version, "31.0.22000.11"}, {radeon, nullValue}}},
            versions({}, {}, {}), std::string("Amd"), "Failed to get driver version for 'Radeon RX 7900'."},
        {"intelVersionIsTheDriverVersion", {{{model, "Intel(R) UHD Graphics 770"}, {version, "31.0.101.2111"}}},
            versions({}, {}, Version{31, 0, 101, 2111}), {}, ""},
        {"intelVersionThatIsNoVersionIsReportedWithItsTrace", {{{model, "Iris(R) Xe Graphics"}, {version, "banana"}}},
            versions({}, {}, {}), std::string("Intel"),
            "Failed to get driver version for 'Iris(R) Xe Graphics': Error Message: The version 'banana' does not "
            "conform to the format Major.Minor.[Patch.Build]."},
        {"zeroVersionIsNeverRecorded", {{{model, "Intel Arc A770"}, {version, "0.0.0.0"}}}, versions({}, {}, {}), {},
            ""},
        {"otherVendorsLeaveEverythingEmpty", {{{model, "Matrox G200eW"}, {version, "10.1.2.3"}}}, versions({}, {}, {}),
            {}, ""},
        {"subKeysWithoutDriverVersionAreSkipped",
            {{{model, "NVIDIA GeForce RTX 3070"}}, {{"Settings", "1"}},
                {{model, "Intel UHD"}, {version, "27.20.100.9"}}},
            versions({}, {}, Version{27, 20, 100, 9}), {}, ""},
    };
}

TEST_F(GpuDriverVersionsTest, versionsAndReportsPerVendor)
{
    for (const AdapterCase& adapterCase : adapterCases()) {
        SCOPED_TRACE(adapterCase.name);
        const test_support::IsolatedFolderRoots roots;
        restart();
        int index = 0;
        for (const SubKey& adapter : adapterCase.adapters) {
            addAdapter(QString::asprintf("%04d", index++), adapter);
        }

        const operating_system::WindowsRegistry registry(displayAdapterClassKey);
        EXPECT_EQ(gpuDriverVersions(registry, driverVersionExtractors()), adapterCase.expected);

        const std::vector<SentReport> reports = sentReports();
        if (!adapterCase.reportedVendor.hasValue()) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1U);
        EXPECT_EQ(reports[0].vendor, adapterCase.reportedVendor.value());
        if (adapterCase.reportedVendor.value() == "Intel") {
            EXPECT_THAT(reports[0].message, HasSubstr(adapterCase.reportedMessage));
            EXPECT_THAT(reports[0].message, HasSubstr("Stack Trace"));
        } else {
            EXPECT_EQ(reports[0].message, adapterCase.reportedMessage);
        }
    }
}

TEST_F(GpuDriverVersionsTest, subKeyWithoutDriverVersionIsSkippedWithItsLogLine)
{
    addAdapter("Properties", {{"Setting", "1"}});
    const operating_system::WindowsRegistry registry(displayAdapterClassKey);
    EXPECT_EQ(gpuDriverVersions(registry, driverVersionExtractors()), versions({}, {}, {}));
    EXPECT_TRUE(m_capture->contains("SubKey 'Properties' doesn't contain valid GPU info."));
    EXPECT_TRUE(sentReports().empty());
}

TEST_F(GpuDriverVersionsTest, aThrowingExtractorCostsOnlyItsVendorAndTheSubKeyIsLeft)
{
    addAdapter("0000", {{driverDescriptionValue, "NVIDIA GeForce RTX 3070"}, {driverVersionValue, "31.0.15.3623"}});
    addAdapter("0001", {{driverDescriptionValue, "Intel UHD"}, {driverVersionValue, "27.20.100.9"}});
    DriverVersionExtractors extractors = driverVersionExtractors();
    extractors[GpuVendors::Nvidia] = [](const operating_system::Registry&) -> Optional<Version> {
        throw std::runtime_error("registry went away");
    };
    const operating_system::WindowsRegistry registry(displayAdapterClassKey);

    EXPECT_EQ(gpuDriverVersions(registry, extractors), versions({}, {}, Version{27, 20, 100, 9}));
    EXPECT_EQ(registry.childGroups(), QStringList({"0000", "0001"}));
    EXPECT_TRUE(m_capture->contains(
        "Failed to retrieve 'Nvidia' driver version: registry went away", static_cast<int>(Poco::Message::PRIO_ERROR)));
    // One report per subkey, the second within the resend window of the first.
    const std::vector<SentReport> reports = sentReports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].vendor, "Nvidia");
    EXPECT_EQ(reports[0].message, "Failed to retrieve 'Nvidia' driver version: registry went away");
}

TEST_F(GpuDriverVersionsTest, onlyTheGivenVendorsAreAnswered)
{
    addAdapter("0000", {{driverDescriptionValue, "Intel UHD"}, {driverVersionValue, "27.20.100.9"}});
    const operating_system::WindowsRegistry registry(displayAdapterClassKey);
    const DriverVersionExtractors intelOnly{{GpuVendors::Intel, extractIntelDriverVersion}};
    EXPECT_EQ(gpuDriverVersions(registry, intelOnly),
        (GpuDriverVersions{{GpuVendors::Intel, Optional<Version>(Version{27, 20, 100, 9})}}));
}

TEST_F(GpuDriverVersionsTest, anEmptyKeyAnswersEveryVendorEmpty)
{
    const operating_system::WindowsRegistry registry(displayAdapterClassKey);
    EXPECT_EQ(gpuDriverVersions(registry, driverVersionExtractors()), versions({}, {}, {}));
}

TEST(NvidiaVersionTest, theLastFiveDigitsMakeTheVersion)
{
    EXPECT_EQ(toNvidiaVersion("31.0.15.3623"), Optional<Version>(Version{536, 23, 0, 0}));
    EXPECT_EQ(toNvidiaVersion("30.0.14.9649"), Optional<Version>(Version{496, 49, 0, 0}));
    EXPECT_EQ(toNvidiaVersion("123456"), Optional<Version>()); // no "."
}

TEST(DriverDetectionReportTest, withoutASenderNothingIsQueued)
{
    ASSERT_EQ(problem_reports::ProblemReportSender::instance(), nullptr);
    EXPECT_FALSE(sendDriverDetectionReport(GpuVendors::Amd, "lost"));
}

TEST(GpuVendorsTest, textForms)
{
    EXPECT_EQ(fmt::format("{}", GpuVendors::Amd), "Amd");
    EXPECT_EQ(fmt::format("{:n}", GpuVendors::Intel), "Intel");
    EXPECT_EQ(fmt::format("{:r}", GpuVendors::Intel), "2");
    EXPECT_EQ(fmt::format("{:f}", GpuVendors::Nvidia), "0 (Nvidia)");
    EXPECT_THROW((void)fundamentals::toValueName(static_cast<GpuVendors>(3)), std::logic_error);
}

} // namespace
} // namespace zel::system_environment
