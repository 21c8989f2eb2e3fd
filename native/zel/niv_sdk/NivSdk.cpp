/*
 * Finds out which product lies in a game folder, looks up its client credentials and starts the
 * SDK with them. Control enters through initialiseSdk, which builds an SdkHolder; the holder's
 * constructor does the detection, the lookup and the start, and its errors become a log line and
 * an empty Optional. The ids and credentials come from the build settings and are put into tables
 * on first use.
 */
#include "zel/niv_sdk/NivSdk.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/clocks/ScopeTimer.h"
#include "zel/logging/Logging.h"
#include "zel/niv_sdk/NivProductSettings.h"

#include "platform/vessa_sdk/VessaSdk.h"

#include <fmt/format.h>

#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

namespace zel::niv_sdk {

namespace {

// Any folder will do for the SDK's own files; the launcher keeps none there.
constexpr const char* sdkStoragePath = ".";

// A TracedError's message, without the stack trace of its full text.
std::string errorText(const std::exception& error)
{
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        return traced->message();
    }
    return error.what();
}

} // namespace

const std::array<std::string, 6>& productIds()
{
    static const std::array<std::string, 6> table = [] {
        std::array<std::string, 6> ids;
        // The settings array is defined in another source, so it is read on the first call and not
        // while this file's globals are initialised.
        for (std::size_t index = 0; index < ids.size(); ++index) {
            ids[index] = std::string(settings::productIds[index]);
        }
        return ids;
    }();
    return table;
}

ClientCredentials clientCredentials(const std::string& productId)
{
    static const std::map<std::string, ClientCredentials> table = [] {
        std::map<std::string, ClientCredentials> rows;
        for (const settings::ProductCredentials& row : settings::clientCredentials) {
            // The values stay views into the settings' constant texts; only the key is copied.
            // Should a product id occur twice, emplace keeps the first row.
            rows.emplace(std::string(row.productId), ClientCredentials{row.clientId, row.clientSecret});
        }
        return rows;
    }();
    const auto found = table.find(productId);
    if (found == table.end()) {
        throw std::logic_error(fmt::format("There is no clientId for {} game.", productId));
    }
    return found->second;
}

std::string detectNivProductId(const file_system::Path& gameFolder)
{
    const fundamentals::ScopeTimer timer("detectNivProductId");
    // The order decides when several info files are present: with those of ids[3] and ids[4] both
    // in the folder, ids[3] is returned, whatever product a launch would prefer.
    for (const std::string& productId : productIds()) {
        const file_system::Path infoFile = gameFolder / fmt::format("nivgame-{}.info", productId);
        if (file_system::fileExists(infoFile.text())) {
            logging::logInformation("Detected NIV product ID: {}", productId);
            return productId;
        }
    }
    throw error_handling::TracedError("Failed to detect NIV product ID.");
}

// Members are initialised in the order of their declaration, so moving m_shutdown below the others
// in the class would leave their failures without a shutdown. The user object has both a Qt parent
// and a unique_ptr owner; destroying it first takes it off the parent's list, so it is deleted
// once.
SdkHolder::SdkHolder(::platform::vessa_sdk::VessaSdk& sdk, const file_system::Path& gameFolder, QObject* parent,
    const fundamentals::SteadyClock& clock)
    // Armed first: every later failure shuts the SDK down while the construction unwinds.
    : m_shutdown("Vessa SDK shutdown", [&sdk] { sdk.shutdown(); })
    , m_userSdk(std::make_unique<UserSdk>(parent, sdk, clock))
    , m_productId(detectNivProductId(gameFolder))
{
    const fundamentals::ScopeTimer timer("Vessa SDK constructor.");
    const ClientCredentials credentials = clientCredentials(m_productId);
    ::platform::vessa_sdk::InitOptions options;
    // Only a pointer is handed over, without a length, so the text must end in a zero byte. It
    // points into constant data and stays valid after credentials goes.
    options.clientId = credentials.clientId.data();
    options.clientSecret = credentials.clientSecret.data();
    options.storagePath = sdkStoragePath;
    sdk.init(options);
    if (const auto error = sdk.lastError()) {
        throw error_handling::TracedError(fmt::format("Failed to Get Initialize VessaAPI. Error: {}", error->message));
    }
}

fundamentals::Optional<SdkHolder> initialiseSdk(::platform::vessa_sdk::VessaSdk& sdk,
    const file_system::Path& gameFolder, QObject* parent, const fundamentals::SteadyClock& clock)
{
    logging::logInformation("Initializing Vessa SDK.");
    try {
        // The holder is built as a temporary and moved into the Optional. The user object cannot
        // move, being a QObject, but it sits behind a unique_ptr and keeps its address.
        return fundamentals::Optional<SdkHolder>(SdkHolder(sdk, gameFolder, parent, clock));
    } catch (const std::exception& error) {
        logging::logError("Failed to initialize Vessa SDK. Error: {}", errorText(error));
        return {};
    }
}

fundamentals::Optional<SdkHolder> initialiseSdk(const file_system::Path& gameFolder, QObject* parent)
{
    return initialiseSdk(::platform::vessa_sdk::systemVessaSdk(), gameFolder, parent);
}

} // namespace zel::niv_sdk
