/*
 * Links the names used by the Epic launcher and store with the launcher's own identifiers. The
 * application names combine one built-in row with the rows of the configured settings, while the
 * slugs are fixed here.
 */
#include "zel/epic_handling/EpicAppNames.h"

#include "zel/epic_handling/EpicAppNameSettings.h"

namespace zel::epic_handling {

const std::map<std::string, environment::ZelGameId>& appNames()
{
    static const std::map<std::string, environment::ZelGameId> table = [] {
        std::map<std::string, environment::ZelGameId> rows{{"Quarry", environment::game_ids::vantor3104}};
        for (const settings::CatalogueAppName& row : settings::catalogueAppNames) {
            // emplace keeps an existing key, so a settings row named "Quarry" does not replace the
            // built-in one, and of two equal names the first wins.
            rows.emplace(std::string(row.appName),
                environment::ZelGameId(QString::fromUtf8(row.gameId.data(), static_cast<int>(row.gameId.size()))));
        }
        return rows;
    }();
    return table;
}

const std::map<environment::ZelGameId, std::string>& gameStoreSlugs()
{
    static const std::map<environment::ZelGameId, std::string> table{
        {environment::game_ids::vantor3104, "vantor-3104"}};
    return table;
}

const std::map<environment::ZelDlcId, std::string>& dlcStoreSlugs()
{
    static const std::map<environment::ZelDlcId, std::string> table{
        {environment::dlc_ids::vnHollowPact, "vantor-3104--hollow-pact"}};
    return table;
}

} // namespace zel::epic_handling
