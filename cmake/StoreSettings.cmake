# The store settings file selected at configure time, and the headers made from it.

set(ZEL_STORE_SETTINGS_FILE "${CMAKE_CURRENT_LIST_DIR}/store-settings/placeholder.cmake"
    CACHE FILEPATH "Store settings of the maker's games (app ids), compiled in")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZEL_STORE_SETTINGS_FILE}")

function(_zel_check_app_id value)
  if(NOT value MATCHES "^[1-9][0-9]*$" OR value GREATER 4294967295)
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${value}' is not an app id")
  endif()
endfunction()

function(_zel_check_identifier value)
  if(NOT value MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${value}' is not an identifier")
  endif()
endfunction()

# zel_steam_app_id_header(<output header>)
# Writes the Steam app id tables of the settings file as constant arrays.
function(zel_steam_app_id_header output)
  include("${ZEL_STORE_SETTINGS_FILE}")
  set(detectable "")
  set(count 0)
  set(items ${ZEL_STEAM_DETECTABLE_APP_IDS})
  list(LENGTH items length)
  while(length GREATER 0)
    list(POP_FRONT items app_id game_id)
    _zel_check_app_id("${app_id}")
    _zel_check_identifier("${game_id}")
    string(APPEND detectable "    {${app_id}U, \"${game_id}\"},\n")
    math(EXPR count "${count} + 1")
    list(LENGTH items length)
  endwhile()
  set(detectable_count ${count})

  set(store "")
  set(count 0)
  set(items ${ZEL_STEAM_STORE_APP_IDS})
  list(LENGTH items length)
  while(length GREATER 0)
    list(POP_FRONT items game_id app_id)
    _zel_check_identifier("${game_id}")
    _zel_check_app_id("${app_id}")
    string(APPEND store "    {${app_id}U, \"${game_id}\"},\n")
    math(EXPR count "${count} + 1")
    list(LENGTH items length)
  endwhile()
  set(store_count ${count})

  set(dlc "")
  set(count 0)
  set(items ${ZEL_STEAM_DLC_APP_IDS})
  list(LENGTH items length)
  while(length GREATER 0)
    list(POP_FRONT items dlc_id game_id app_id)
    _zel_check_identifier("${dlc_id}")
    _zel_check_identifier("${game_id}")
    _zel_check_app_id("${app_id}")
    string(APPEND dlc "    {\"${dlc_id}\", \"${game_id}\", ${app_id}U},\n")
    math(EXPR count "${count} + 1")
    list(LENGTH items length)
  endwhile()
  set(dlc_count ${count})

  file(CONFIGURE OUTPUT "${output}" CONTENT [=[
#pragma once

// Made by the build from @ZEL_STORE_SETTINGS_FILE@; do not edit.

#include <array>
#include <cstdint>
#include <string_view>

namespace zel::steam_handling::settings {

struct GameAppId {
    std::uint32_t appId;
    std::string_view gameId;
};

struct DlcAppId {
    std::string_view dlcId;
    std::string_view gameId;
    std::uint32_t appId;
};

// In detection order.
inline constexpr std::array<GameAppId, @detectable_count@> detectableAppIds{{
@detectable@}};

inline constexpr std::array<GameAppId, @store_count@> defaultStoreAppIds{{
@store@}};

inline constexpr std::array<DlcAppId, @dlc_count@> dlcStoreAppIds{{
@dlc@}};

} // namespace zel::steam_handling::settings
]=] @ONLY)
endfunction()

# zel_origin_offer_id_header(<output header>)
# Writes Origin's offer ids of the settings file as a constant array. An offer id ends up in an
# address and in file names, so only letters, digits, ".", "_", ":" and "-" are taken.
function(zel_origin_offer_id_header output)
  include("${ZEL_STORE_SETTINGS_FILE}")
  set(offers "")
  set(count 0)
  foreach(offer_id IN LISTS ZEL_ORIGIN_OFFER_IDS)
    if(NOT offer_id MATCHES "^[A-Za-z0-9._:-]+$")
      message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${offer_id}' is not an offer id")
    endif()
    string(APPEND offers "    \"${offer_id}\",\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_ORIGIN_OFFER_IDS names no offer id")
  endif()

  file(CONFIGURE OUTPUT "${output}" CONTENT [=[
#pragma once

// Made by the build from @ZEL_STORE_SETTINGS_FILE@; do not edit.

#include <array>
#include <string_view>

namespace zel::origin_handling::settings {

inline constexpr std::array<std::string_view, @count@> knownOfferIds{{
@offers@}};

} // namespace zel::origin_handling::settings
]=] @ONLY)
endfunction()
