#pragma once

// Signals whose parameter types are written the short ways that code inside the zel namespace
// writes them. This header deliberately does not see the meta-type declarations, so a queued
// connection can only find the types through the names that registerMetaTypes registered.

#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace zel::test_support {

namespace chrono_algorithms = fundamentals::chrono_algorithms;

class SignalCarrier : public QObject {
    Q_OBJECT

signals:
    void returnCode(fundamentals::ReturnCode code);
    void platform(fundamentals::SupportedPlatform platform);
    void expiry(chrono_algorithms::EpochTimePoint expiresAt);
    void optionalText(fundamentals::Optional<::QString> text);
    void count(std::uint32_t count);
    void texts(std::map<std::string, std::string> texts);
};

// The matching slots; each keeps what arrived and then calls `arrived` on its own thread.
class SlotCarrier : public QObject {
    Q_OBJECT

public:
    std::function<void()> arrived;

    fundamentals::ReturnCode receivedCode{};
    fundamentals::SupportedPlatform receivedPlatform;
    chrono_algorithms::EpochTimePoint receivedExpiry;
    fundamentals::Optional<QString> receivedText;
    std::uint32_t receivedCount = 0;
    std::map<std::string, std::string> receivedTexts;

public slots:
    void onReturnCode(fundamentals::ReturnCode code) { keep(receivedCode, code); }
    void onPlatform(fundamentals::SupportedPlatform platform) { keep(receivedPlatform, platform); }
    void onExpiry(chrono_algorithms::EpochTimePoint expiresAt) { keep(receivedExpiry, expiresAt); }
    void onOptionalText(fundamentals::Optional<::QString> text) { keep(receivedText, text); }
    void onCount(std::uint32_t count) { keep(receivedCount, count); }
    void onTexts(std::map<std::string, std::string> texts) { keep(receivedTexts, texts); }

private:
    template <typename Value>
    void keep(Value& target, const Value& value)
    {
        target = value;
        arrived();
    }
};

} // namespace zel::test_support
