#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/problem_reports/ProblemReport.h"
#include "zel/system_environment/GpuVendors.h"

#include <string>

namespace zel::system_environment {

// A graphics driver whose version could not be read or understood.
class FailedDriverVersionDetectionReport : public problem_reports::ProblemReport {
public:
    // Throws as the report base does before the report context is set.
    FailedDriverVersionDetectionReport(GpuVendors vendor, std::string errorMessage);
    ~FailedDriverVersionDetectionReport() override;

protected:
    void writeData(Poco::JSON::Object& data) const override;

private:
    fundamentals::Optional<std::string> m_gpuVendor;
    fundamentals::Optional<std::string> m_errorMessage;
};

} // namespace zel::system_environment
