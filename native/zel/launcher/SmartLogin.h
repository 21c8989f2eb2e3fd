#pragma once

#include "zel/environment/PlatformTokenExtractor.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace platform::steam_sdk {
class SteamSdk;
}

namespace zel::niv_sdk {
class SdkHolder;
}

namespace zel::launcher {

// What the maker's authenticator calls for the store token extractor of a sign-in.
using PlatformTokenExtractorFactory = std::function<std::unique_ptr<environment::PlatformTokenExtractor>()>;

// The installation's number: the CRC-32 of the UTF-8 bytes of its instance id.
[[nodiscard]] std::uint32_t instanceNumber(const QString& instanceId);

// The store token extractor for the platform when smart login applies: the user switch is on,
// or the remote threshold of the platform (0 to 1000) admits the installation's number (its
// remainder modulo 1000 is at most the threshold). None otherwise, and none for stores without
// an extractor. parent: the thread the Steam user lives on; steamSdk: the SDK it asks. The SDK
// holder must outlive the extractor.
[[nodiscard]] std::unique_ptr<environment::PlatformTokenExtractor> makePlatformTokenExtractor(bool smartLoginEnabled,
    std::uint32_t instanceNumber, const std::string& platform, const QString& initialGameId, QObject& parent,
    const fundamentals::Optional<niv_sdk::SdkHolder>& nivSdk, ::platform::steam_sdk::SteamSdk& steamSdk);

// The factory handed to the maker's authenticator: each call reads the instance id and
// "smartLoginEnabled" of launcher.ini in the configuration folder anew (through its own settings
// object, since the authenticator may call from its worker thread) and makes the extractor; where
// the settings door refuses the file, none, with a line. The parent, the SDK holder and the SDK
// must outlive the factory.
[[nodiscard]] PlatformTokenExtractorFactory makePlatformTokenExtractorFactory(QString configFolder,
    std::string platform, QString initialGameId, QObject& parent,
    const fundamentals::Optional<niv_sdk::SdkHolder>& nivSdk, ::platform::steam_sdk::SteamSdk& steamSdk);

} // namespace zel::launcher
