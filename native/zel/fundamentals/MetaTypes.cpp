/*
 * Registers the types of queued signal arguments with Qt under each spelling in use. Qt looks such
 * a type up by the text written in the signal's declaration, so a namespace left out makes a
 * different name. A new spelling in a signal needs its own line here.
 */
#include "zel/fundamentals/MetaTypes.h"

#include <QtCore/QMap>
#include <QtCore/QMetaObject>

#include <cstdint>

namespace zel::fundamentals {

void registerMetaTypes()
{
    // The first spelling of each type registers it; the further ones become its aliases.
    qRegisterMetaType<Poco::JSON::Object>("Poco::JSON::Object");
    qRegisterMetaType<std::string>("std::string");
    // The specialisation in MetaTypes.h registers this type as "StringMap" when its id is first
    // asked for; this line adds the standard spelling as an alias.
    qRegisterMetaType<StringMap>("std::map<std::string,std::string>");
    qRegisterMetaType<Optional<QString>>("zel::fundamentals::Optional< ::QString>");
    qRegisterMetaType<Optional<QString>>("fundamentals::Optional< ::QString>");
    qRegisterMetaType<Optional<std::string>>("zel::fundamentals::Optional<std::string>");
    qRegisterMetaType<Optional<std::string>>("fundamentals::Optional<std::string>");
    qRegisterMetaType<QMap<QString, QString>>(QMetaObject::normalizedType(" ::QMap< ::QString, ::QString>"));
    qRegisterMetaType<ReturnCode>("zel::fundamentals::ReturnCode");
    qRegisterMetaType<ReturnCode>("fundamentals::ReturnCode");
    qRegisterMetaType<chrono_algorithms::EpochTimePoint>("zel::fundamentals::chrono_algorithms::EpochTimePoint");
    qRegisterMetaType<chrono_algorithms::EpochTimePoint>("fundamentals::chrono_algorithms::EpochTimePoint");
    qRegisterMetaType<chrono_algorithms::EpochTimePoint>("chrono_algorithms::EpochTimePoint");
    // On the usual platforms this is unsigned int, which Qt has built in, so only the name is new.
    qRegisterMetaType<std::uint32_t>("std::uint32_t");
    qRegisterMetaType<SupportedPlatform>("zel::fundamentals::SupportedPlatform");
    qRegisterMetaType<SupportedPlatform>("fundamentals::SupportedPlatform");
    qRegisterMetaType<language::NivLanguage>("zel::fundamentals::language::NivLanguage");
    qRegisterMetaType<language::NivLanguage>("fundamentals::language::NivLanguage");
    qRegisterMetaType<language::NivLanguage>("language::NivLanguage");
}

} // namespace zel::fundamentals
