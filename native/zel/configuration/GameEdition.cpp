/*
 * Checks an edition's DLCs while it is being constructed, so a refused edition never becomes an
 * object.
 */
#include "zel/configuration/GameEdition.h"

#include "zel/configuration/ConfigurationParsingError.h"

#include <utility>

namespace zel::configuration {

GameEdition::GameEdition(QString name, Dlcs dlcs)
    : m_name(std::move(name))
    , m_dlcs(std::move(dlcs))
{
    // The checks read the members, because the parameters have been moved from by now.
    if (m_dlcs.empty()) {
        throw ConfigurationParsingError("A game edition must have DLCs.");
    }
    for (const auto& [dlcName, folder] : m_dlcs) {
        if (dlcName.trimmed().isEmpty()) {
            throw ConfigurationParsingError("The name of a DLC cannot be empty.");
        }
        if (folder.text().empty()) {
            throw ConfigurationParsingError("The path to a DLC cannot be empty.");
        }
    }
}

} // namespace zel::configuration
