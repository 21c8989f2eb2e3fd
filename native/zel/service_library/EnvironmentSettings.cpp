#include "zel/service_library/EnvironmentSettings.h"

#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/JsonRootObject.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/service_library/StandardFolders.h"

#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>

namespace zel::service_library {
namespace {

constexpr const char* environmentTypeKey = "environmentType";

// Written under the one-time initialisation, read afterwards from any thread.
std::atomic<EnvironmentType> g_environmentType{EnvironmentType::Production};

std::optional<EnvironmentType> typeFromText(const std::string& text)
{
    if (text == "production" || text.empty()) {
        return EnvironmentType::Production;
    }
    if (text == "preproduction") {
        return EnvironmentType::Preproduction;
    }
    if (text == "development") {
        return EnvironmentType::Development;
    }
    if (text == "test") {
        return EnvironmentType::Test;
    }
    return std::nullopt;
}

} // namespace

void environmentSettings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string& path = vessaEnvironmentFilePath();
        g_environmentType = internals::readEnvironmentType(path, g_environmentType.load());
    });
}

EnvironmentType environmentType()
{
    environmentSettings();
    return g_environmentType.load();
}

namespace internals {

EnvironmentType readEnvironmentType(const std::string& path, EnvironmentType current)
{
    if (!file_system::exists(path)) {
        return current;
    }
    try {
        // A folder opens as a stream here but not on every system; it is no file to read.
        std::ifstream stream;
        if (!QFileInfo(QString::fromStdString(path)).isDir()) {
            stream.open(path, std::ios::in | std::ios::binary);
        }
        if (!stream.is_open()) {
            logging::logError("Could not open storage file {} for parsing.", path);
            return current;
        }
        std::string content;
        Poco::StreamCopier::copyToString(stream, content);
        const Poco::JSON::Object::Ptr root = parseJsonRootObject(content);
        if (!root->has(environmentTypeKey) || root->isNull(environmentTypeKey)) {
            return current;
        }
        const std::string text = root->get(environmentTypeKey).convert<std::string>();
        if (const auto type = typeFromText(text)) {
            return *type;
        }
        logging::logWarning("Unknown environment type: {}. Using default instead (code: {}).", text,
            fundamentals::toUnderlying(current));
        return current;
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, "Failed to initialise environment settings");
        return current;
    }
}

} // namespace internals

} // namespace zel::service_library
