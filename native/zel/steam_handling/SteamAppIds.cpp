/*
 * Answers lookups between Steam app ids and ZEL ids from tables built out of the store settings,
 * and keeps the app ids found by detection. Each settings table is a function-local static: it is
 * filled on first use, which the language makes safe across threads, and is constant afterwards.
 * Only the detected ids change while the process runs; rememberDetectedAppId must have been called
 * for a game before detectedAppIdFor can answer for it.
 */
#include "zel/steam_handling/SteamAppIds.h"

#include "zel/game_handling/DetectedIds.h"
#include "zel/steam_handling/SteamAppIdSettings.h"

#include <fmt/format.h>

#include <map>
#include <stdexcept>
#include <string_view>

namespace zel::steam_handling {

namespace {

using environment::ZelDlcId;
using environment::ZelGameId;

// The length is passed along because a string_view need not end in a null character.
ZelGameId gameIdOf(std::string_view text)
{
    return ZelGameId(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

// The reverse view of detectableAppIds, made from the same rows, so an app id taken from that list
// is always found here. Should an app id occur twice, emplace keeps the first row.
const std::map<SteamAppId, ZelGameId>& gameIdsByAppId()
{
    static const std::map<SteamAppId, ZelGameId> table = [] {
        std::map<SteamAppId, ZelGameId> rows;
        for (const auto& [appId, gameId] : detectableAppIds()) {
            rows.emplace(appId, gameId);
        }
        return rows;
    }();
    return table;
}

// Keyed by game with one app id each: a repeated game keeps its first row. This differs from the
// detectable list, where one game can stand under several app ids.
const std::map<ZelGameId, SteamAppId>& defaultStoreAppIds()
{
    static const std::map<ZelGameId, SteamAppId> table = [] {
        std::map<ZelGameId, SteamAppId> rows;
        for (const settings::GameAppId& row : settings::defaultStoreAppIds) {
            rows.emplace(gameIdOf(row.gameId), row.appId);
        }
        return rows;
    }();
    return table;
}

const std::map<ZelDlcId, std::pair<ZelGameId, SteamAppId>>& dlcStoreAppIds()
{
    static const std::map<ZelDlcId, std::pair<ZelGameId, SteamAppId>> table = [] {
        std::map<ZelDlcId, std::pair<ZelGameId, SteamAppId>> rows;
        for (const settings::DlcAppId& row : settings::dlcStoreAppIds) {
            rows.emplace(ZelDlcId(QString::fromUtf8(row.dlcId.data(), static_cast<int>(row.dlcId.size()))),
                std::pair{gameIdOf(row.gameId), row.appId});
        }
        return rows;
    }();
    return table;
}

// One store for the whole process, shared by detectedAppIdFor and rememberDetectedAppId.
game_handling::DetectedIds<SteamAppId>& detectedAppIds()
{
    static game_handling::DetectedIds<SteamAppId> ids;
    return ids;
}

} // namespace

// A vector and not a map, because the order of the settings rows is the order of detection and
// must survive.
const std::vector<std::pair<SteamAppId, ZelGameId>>& detectableAppIds()
{
    static const std::vector<std::pair<SteamAppId, ZelGameId>> table = [] {
        std::vector<std::pair<SteamAppId, ZelGameId>> rows;
        for (const settings::GameAppId& row : settings::detectableAppIds) {
            rows.emplace_back(row.appId, gameIdOf(row.gameId));
        }
        return rows;
    }();
    return table;
}

ZelGameId gameIdForDetectableAppId(SteamAppId appId)
{
    const auto& table = gameIdsByAppId();
    const auto found = table.find(appId);
    if (found == table.end()) {
        throw std::logic_error(fmt::format("The Steam App ID '{}' does not have a mapping to a ZEL Game ID.", appId));
    }
    return found->second;
}

// Throws for a game that was not detected in this process, even if the settings list app ids for
// it.
SteamAppId detectedAppIdFor(const ZelGameId& gameId)
{
    const auto appId = detectedAppIds().find(gameId);
    if (!appId.hasValue()) {
        throw std::logic_error(fmt::format("The ZEL Game ID '{}' does not have a mapping to a Steam App ID.", gameId));
    }
    return appId.value();
}

// Depends on the settings alone, so it also answers for games that are not installed.
SteamAppId defaultStoreAppIdFor(const ZelGameId& gameId)
{
    const auto& table = defaultStoreAppIds();
    const auto found = table.find(gameId);
    if (found == table.end()) {
        throw std::logic_error(
            fmt::format("The ZEL game ID '{}' does not have default mapping to a Steam App ID.", gameId));
    }
    return found->second;
}

SteamAppId dlcStoreAppIdFor(const ZelDlcId& dlcId)
{
    const auto& table = dlcStoreAppIds();
    const auto found = table.find(dlcId);
    if (found == table.end()) {
        throw std::logic_error(
            fmt::format("The ZEL DLC ID '{}' does not have default mapping to a Steam App ID.", dlcId));
    }
    // The row pairs the DLC's game with its app id; only the app id is wanted here.
    return found->second.second;
}

void rememberDetectedAppId(const ZelGameId& gameId, SteamAppId appId)
{
    detectedAppIds().remember(gameId, appId);
}

} // namespace zel::steam_handling
