#pragma once

// The shared types that travel through queued signals, declared to Qt's meta-type system.
// registerMetaTypes registers them by name, together with the other spellings that signal
// declarations use, so that a connection across threads finds the type whichever way its
// signature spells it.

#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/fundamentals/language/Language.h"
#include "zel/fundamentals/optional/Optional.h"

#include <Poco/JSON/Object.h>

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <map>
#include <string>

namespace zel::fundamentals {

using StringMap = std::map<std::string, std::string>;

// Call once, on the main thread, at start-up.
void registerMetaTypes();

} // namespace zel::fundamentals

Q_DECLARE_METATYPE(Poco::JSON::Object)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(zel::fundamentals::Optional<QString>)
Q_DECLARE_METATYPE(zel::fundamentals::Optional<std::string>)
Q_DECLARE_METATYPE(zel::fundamentals::ReturnCode)
Q_DECLARE_METATYPE(zel::fundamentals::chrono_algorithms::EpochTimePoint)
Q_DECLARE_METATYPE(zel::fundamentals::SupportedPlatform)
Q_DECLARE_METATYPE(zel::fundamentals::language::NivLanguage)

// The map of text to text is known to Qt as "StringMap"; the macro would name it after the
// spelling written here, so its declaration is written out.
template <>
struct QMetaTypeId<zel::fundamentals::StringMap> {
    enum { Defined = 1 };
    static int qt_metatype_id()
    {
        static QBasicAtomicInt metatypeId = Q_BASIC_ATOMIC_INITIALIZER(0);
        if (const int id = metatypeId.loadAcquire()) {
            return id;
        }
        const int newId = qRegisterMetaType<zel::fundamentals::StringMap>(
            "StringMap", reinterpret_cast<zel::fundamentals::StringMap*>(quintptr(-1)));
        metatypeId.storeRelease(newId);
        return newId;
    }
};
