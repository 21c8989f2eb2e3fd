#include "zel/system_environment/FailedDriverVersionDetectionReport.h"

#include "zel/problem_reports/ReportUtilities.h"

#include <fmt/format.h>

#include <utility>

namespace zel::system_environment {

FailedDriverVersionDetectionReport::FailedDriverVersionDetectionReport(GpuVendors vendor, std::string errorMessage)
    : ProblemReport("client_driver_detection_failed", "driver_detection_failed")
    , m_gpuVendor(fmt::format("{}", vendor))
    , m_errorMessage(std::move(errorMessage))
{
}

FailedDriverVersionDetectionReport::~FailedDriverVersionDetectionReport() = default;

void FailedDriverVersionDetectionReport::writeData(Poco::JSON::Object& data) const
{
    problem_reports::setOptionalValue(data, "gpu_vendor", m_gpuVendor);
    problem_reports::setOptionalValue(data, "cpp_error_message", m_errorMessage);
}

} // namespace zel::system_environment
