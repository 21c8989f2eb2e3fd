/*
 * Decides whether a sign-in may use the store's own token and, if so, builds the extractor for
 * that store. The factory reads the user's switch and the instance id at each call, turns the id
 * into a number and passes both on; either the switch or the remote threshold is enough to go
 * ahead. The platform then picks the extractor. A null pointer means that the sign-in gets no
 * store token.
 */
#include "zel/launcher/SmartLogin.h"

#include "zel/configuration/LauncherComponentConfiguration.h"
#include "zel/epic_handling/EpicTokenExtractor.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/niv_handling/NivTokenExtractor.h"
#include "zel/niv_sdk/NivSdk.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/steam_handling/SteamTokenExtractor.h"
#include "zel/steam_sdk/SteamUser.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QSettings>
#include <QtCore/QThread>

#include <zlib.h>

#include <utility>

namespace zel::launcher {

namespace {

// Thresholds count in thousandths: this is both the modulus for the installation's number and the
// value from which everyone is admitted.
constexpr std::uint32_t thresholdScale = 1000;

std::unique_ptr<environment::PlatformTokenExtractor> noExtractor(const std::string& platform)
{
    logging::logWarning("No PlatformTokenExtractor for {}.", platform);
    return nullptr;
}

// Whether the remote threshold of the platform lets this installation use the store token.
bool thresholdAdmits(const std::string& platform, std::uint32_t number)
{
    const fundamentals::Optional<configuration::SmartLoginThresholds> thresholds
        = configuration::launcherComponentConfiguration().smartLoginThresholds();
    // The order of the tests matters: the table is read only when there is one, and an empty
    // platform name is never looked up.
    const bool listed = thresholds.hasValue() && !platform.empty()
        && thresholds.value().contains(fundamentals::SupportedPlatform(platform));
    if (!listed) {
        logging::logInformation("smartLogin threshold parameter is not available, so assuming as disabled.");
        return false;
    }
    // A negative threshold is outside the range the service sends; it enables nobody.
    const std::int32_t value = thresholds.value().at(fundamentals::SupportedPlatform(platform));
    if (value <= 0) {
        logging::logInformation("Smart Login is disabled due to set smartLogin threshold=0.");
        return false;
    }
    // Zero and below have left already. Cast without that test, -1 would become 4294967295 and
    // admit everyone in the next comparison.
    const auto threshold = static_cast<std::uint32_t>(value);
    if (threshold >= thresholdScale) {
        logging::logInformation("Smart Login is enabled due to set smartLogin threshold=1000.");
        return true;
    }
    // The remainder runs from 0 to 999 and stays the same for an installation as long as its id
    // does. Number 3421780262 leaves 262, so a threshold of 262 admits it and 261 does not.
    const bool enabled = number % thresholdScale <= threshold;
    logging::logInformation("Smart Login is '{}' for instanceIdAsUint32 '{}' due to set smartLoginThreshold '{}'.",
        enabled ? "enabled" : "disabled", number, threshold);
    return enabled;
}

std::unique_ptr<environment::PlatformTokenExtractor> makeSteamExtractor(
    QObject& parent, ::platform::steam_sdk::SteamSdk& steamSdk)
{
    try {
        // Owned by the extractor, so no Qt parent; it lives on the parent's thread, whose callback
        // pump answers it, also when the authenticator asks from its worker thread.
        auto user = std::make_unique<steam_sdk::SteamUser>(nullptr, steamSdk);
        // Qt moves an object only from the thread it lives on and only without a parent, so the
        // move is made here, on the thread that has just created the user.
        if (user->thread() != parent.thread()) {
            user->moveToThread(parent.thread());
        }
        auto extractor = std::make_unique<steam_handling::SteamTokenExtractor>(std::move(user));
        logging::logDebug("SteamTokenExtractor created.");
        return extractor;
    } catch (const error_handling::TracedError& error) {
        logging::logError("No PlatformTokenExtractor. Error: {}", error.what());
        return nullptr;
    }
}

} // namespace

// The inner crc32 call yields zlib's start value. An id of "123456789" gives 0xCBF43926, which is
// 3421780262; an empty id gives 0.
std::uint32_t instanceNumber(const QString& instanceId)
{
    const QByteArray bytes = instanceId.toUtf8();
    return static_cast<std::uint32_t>(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())));
}

std::unique_ptr<environment::PlatformTokenExtractor> makePlatformTokenExtractor(bool smartLoginEnabled,
    std::uint32_t instanceNumber, const std::string& platform, const QString& /*initialGameId*/, QObject& parent,
    const fundamentals::Optional<niv_sdk::SdkHolder>& nivSdk, ::platform::steam_sdk::SteamSdk& steamSdk)
{
    if (!smartLoginEnabled && !configuration::launcherComponentConfiguration().smartLoginThresholds().hasValue()) {
        return noExtractor(platform);
    }
    // Asked even with the switch on, when the answer decides nothing but its log line is still
    // written; that line may say disabled although an extractor follows.
    const bool admitted = thresholdAdmits(platform, instanceNumber);
    if (!smartLoginEnabled && !admitted) {
        return noExtractor(platform);
    }
    if (platform == fundamentals::platforms::steam.value()) {
        return makeSteamExtractor(parent, steamSdk);
    }
    if (platform == fundamentals::platforms::epic.value()) {
        // The Epic id token does not depend on the game: the SDK's platform serves the one game.
        return std::make_unique<epic_handling::EpicTokenExtractor>();
    }
    if (platform == fundamentals::platforms::niv.value()) {
        auto extractor = std::make_unique<niv_handling::NivTokenExtractor>(nivSdk);
        logging::logDebug("NivTokenExtractor created.");
        return extractor;
    }
    return noExtractor(platform);
}

PlatformTokenExtractorFactory makePlatformTokenExtractorFactory(QString configFolder, std::string platform,
    QString initialGameId, QObject& parent, const fundamentals::Optional<niv_sdk::SdkHolder>& nivSdk,
    ::platform::steam_sdk::SteamSdk& steamSdk)
{
    // The strings are moved in and owned by the factory; the other three are references, so each
    // call sees the SDK holder as it is then.
    return [configFolder = std::move(configFolder), platform = std::move(platform),
               initialGameId = std::move(initialGameId), &parent, &nivSdk, &steamSdk] {
        bool smartLoginEnabled = false;
        std::uint32_t number = 0;
        try {
            const settings::EndingSettings settings = settings::openLauncherSettings(configFolder);
            smartLoginEnabled = settings->value(settings::smartLoginEnabledKey, false).toBool();
            number = instanceNumber(settings::instanceId(*settings));
        } catch (const file_system::FileError& error) {
            // Without the switch and the instance id nothing admits a store token: the sign-in goes
            // on without one.
            logging::logError("No PlatformTokenExtractor. Error: {}", error.message());
            // The type is spelled out because both returns of the lambda must agree on it; a bare
            // nullptr would not compile.
            return std::unique_ptr<environment::PlatformTokenExtractor>();
        }
        return makePlatformTokenExtractor(smartLoginEnabled, number, platform, initialGameId, parent, nivSdk, steamSdk);
    };
}

} // namespace zel::launcher
