#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/problem_reports/PlatformProductId.h"
#include "zel/problem_reports/ProblemReport.h"

#include <string>

namespace zel::problem_reports {

struct PusherNotification {
    std::string rawType;
    std::string rawContent;
};

struct DatabaseSession {
    std::string name;
    fundamentals::Optional<std::string> operation;
};

// Everything a failure of the launcher may say; absent fields are left out of the body.
struct ClientApplicationFailedData {
    fundamentals::Optional<PlatformProductId> releaseKey;
    fundamentals::Optional<std::string> problematicPath;
    fundamentals::Optional<std::string> cppErrorMessage;
    fundamentals::Optional<std::string> threadName;
    fundamentals::Optional<std::string> workingDir;
    fundamentals::Optional<std::string> cppException;
    fundamentals::Optional<PusherNotification> pusherNotification;
    fundamentals::Optional<std::string> context;
    fundamentals::Optional<std::string> iFrameName;
    fundamentals::Optional<std::string> processArguments;
    fundamentals::Optional<std::string> processReturnCode;
    fundamentals::Optional<DatabaseSession> databaseSession;
    fundamentals::Optional<std::string> taskId;
    fundamentals::Optional<std::string> trayState;
};

// The family of reports about the launcher failing; concrete reports fix the subtype.
class ClientApplicationFailedType : public ProblemReport {
public:
    ~ClientApplicationFailedType() override;

protected:
    ClientApplicationFailedType(std::string subtype, ClientApplicationFailedData data);

    void writeData(Poco::JSON::Object& data) const override;

private:
    ClientApplicationFailedData m_data;
};

} // namespace zel::problem_reports
