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

# zel_niv_product_header(<output header>)
# Writes the group store's product ids and SDK client credentials of the settings file as
# constant arrays.
function(zel_niv_product_header output)
  include("${ZEL_STORE_SETTINGS_FILE}")
  set(product_ids ${ZEL_NIV_PRODUCT_IDS})
  list(LENGTH product_ids product_count)
  if(NOT product_count EQUAL 6)
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_NIV_PRODUCT_IDS must hold six product ids")
  endif()
  set(products "")
  set(seen "")
  foreach(product_id IN LISTS product_ids)
    string(LENGTH "${product_id}" id_length)
    if(NOT product_id MATCHES "^[0-9]+$" OR NOT id_length EQUAL 10 OR product_id IN_LIST seen)
      message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${product_id}' is not a new product id")
    endif()
    list(APPEND seen "${product_id}")
    string(APPEND products "    \"${product_id}\",\n")
  endforeach()

  set(credentials "")
  set(count 0)
  set(items ${ZEL_NIV_CLIENT_CREDENTIALS})
  list(LENGTH items length)
  while(length GREATER 0)
    list(POP_FRONT items product_id client_id client_secret)
    if(NOT product_id IN_LIST product_ids)
      message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${product_id}' is not one of ZEL_NIV_PRODUCT_IDS")
    endif()
    string(LENGTH "${client_id}" id_length)
    if(NOT client_id MATCHES "^[0-9]+$" OR NOT id_length EQUAL 17)
      message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${client_id}' is not a client id")
    endif()
    if(NOT client_secret MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: the client secret of '${product_id}' is not hex text")
    endif()
    string(LENGTH "${client_secret}" secret_length)
    if(NOT secret_length EQUAL 64)
      message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: the client secret of '${product_id}' is not 64 digits")
    endif()
    string(APPEND credentials "    {\"${product_id}\", \"${client_id}\", \"${client_secret}\"},\n")
    math(EXPR count "${count} + 1")
    list(LENGTH items length)
  endwhile()
  set(credentials_count ${count})

  file(CONFIGURE OUTPUT "${output}" CONTENT [=[
#pragma once

// Made by the build from @ZEL_STORE_SETTINGS_FILE@; do not edit.

#include <array>
#include <string_view>

namespace zel::niv_sdk::settings {

struct ProductCredentials {
    std::string_view productId;
    std::string_view clientId;
    std::string_view clientSecret;
};

// In the fixed order of the maker's games.
inline constexpr std::array<std::string_view, 6> productIds{{
@products@}};

// Texts of literals: each is followed by a zero byte.
inline constexpr std::array<ProductCredentials, @credentials_count@> clientCredentials{{
@credentials@}};

} // namespace zel::niv_sdk::settings
]=] @ONLY)
endfunction()
