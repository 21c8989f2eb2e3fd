# The build settings file selected at configure time (store settings and service hosts), and the
# headers made from it.

set(ZEL_STORE_SETTINGS_FILE "${CMAKE_CURRENT_LIST_DIR}/store-settings/placeholder.cmake"
    CACHE FILEPATH "Build settings compiled in: store settings of the maker's games (app ids), service hosts")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZEL_STORE_SETTINGS_FILE}")
# Where the loopback copies of the programs (zel_loopback_program) find every service: their
# end-to-end tests listen there, one at a time (CTest resource lock "loopback_service_port").
set(ZEL_LOOPBACK_SERVICE_PORT 44300 CACHE STRING "Port of the end-to-end tests' loopback services")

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

function(_zel_check_host name)
  if(NOT DEFINED ${name} OR NOT "${${name}}" MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[1-9][0-9]*)?$")
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ${name} ('${${name}}') is not a host name with an optional port")
  endif()
endfunction()

# _zel_service_host_definitions(<settings file> <output variable>)
# The built-in host of every service key per environment type (test, development, preproduction,
# production) as the definitions of the constant arrays of ServiceHostSettings.h.
function(_zel_service_host_definitions settings_file output_variable)
  set(ZEL_STORE_SETTINGS_FILE "${settings_file}")
  include("${settings_file}")
  set(stages_FILES FILES FILES FILES FILES)
  set(stages_AUTH AUTH_STAGING AUTH_STAGING AUTH_PREPRODUCTION AUTH_PRODUCTION)
  set(stages_USERS USERS_STAGING USERS_STAGING USERS_PRODUCTION USERS_PRODUCTION)
  set(stages_EMBED EMBED_STAGING EMBED_STAGING EMBED_PREPRODUCTION EMBED_PRODUCTION)
  set(stages_API_STATUS CONFIGURATION_STAGING CONFIGURATION_STAGING CONFIGURATION_PRODUCTION CONFIGURATION_PRODUCTION)
  set(stages_CHANGELOG CONFIGURATION_PRODUCTION CONFIGURATION_PRODUCTION CONFIGURATION_PRODUCTION
                       CONFIGURATION_PRODUCTION)
  set(stages_REMOTE_CONFIG REMOTE_CONFIG_STAGING REMOTE_CONFIG_STAGING REMOTE_CONFIG_PREPRODUCTION
                           REMOTE_CONFIG_PRODUCTION)
  set(stages_LOGIN LOGIN_STAGING LOGIN_STAGING LOGIN_PRODUCTION LOGIN_PRODUCTION)
  set(stages_ZELSIGHTS ZELSIGHTS ZELSIGHTS ZELSIGHTS ZELSIGHTS)
  set(stages_INSIGHTS_COLLECTOR INSIGHTS_COLLECTOR_STAGING INSIGHTS_COLLECTOR_STAGING INSIGHTS_COLLECTOR_PREPRODUCTION
                                INSIGHTS_COLLECTOR_PRODUCTION)
  set(stages_REWARDS REWARDS REWARDS REWARDS REWARDS)
  set(stages_GAME_SITE GAME_SITE GAME_SITE GAME_SITE GAME_SITE)
  set(names FILES files AUTH auth USERS users EMBED embed API_STATUS apiStatus CHANGELOG changelog
            REMOTE_CONFIG remoteConfig LOGIN login ZELSIGHTS zelsights INSIGHTS_COLLECTOR insightsCollector
            REWARDS rewards GAME_SITE gameSite)
  set(arrays "")
  list(LENGTH names length)
  while(length GREATER 0)
    list(POP_FRONT names service constant)
    set(hosts "")
    foreach(stage IN LISTS stages_${service})
      _zel_check_host(ZEL_HOST_${stage})
      list(APPEND hosts "\"${ZEL_HOST_${stage}}\"")
    endforeach()
    list(JOIN hosts ", " hosts)
    string(APPEND arrays "const EnvironmentHosts ${constant}Hosts{${hosts}};\n")
    list(LENGTH names length)
  endwhile()

  set(${output_variable} "${arrays}" PARENT_SCOPE)
endfunction()

function(_zel_check_pattern value pattern what)
  if(NOT value MATCHES "${pattern}")
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${value}' is not ${what}")
  endif()
endfunction()

set(_zel_hex32 "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")

# zel_epic_platform_options_header(<output header>)
# Writes each game's Epic platform options of the settings file as a constant array.
function(zel_epic_platform_options_header output)
  include("${ZEL_STORE_SETTINGS_FILE}")
  string(REPEAT "[A-Za-z0-9]" 32 alphanumeric32)
  string(REPEAT "[A-Za-z0-9+/]" 43 base64_43)
  set(rows "")
  set(count 0)
  set(items ${ZEL_EPIC_PLATFORM_OPTIONS})
  list(LENGTH items length)
  while(length GREATER 0)
    list(POP_FRONT items game_id product_id sandbox_id deployment_id client_id client_secret)
    _zel_check_identifier("${game_id}")
    _zel_check_pattern("${product_id}" "${_zel_hex32}" "a product id (32 lower-case hex digits)")
    _zel_check_pattern("${sandbox_id}" "${_zel_hex32}" "a sandbox id (32 lower-case hex digits)")
    _zel_check_pattern("${deployment_id}" "${_zel_hex32}" "a deployment id (32 lower-case hex digits)")
    _zel_check_pattern("${client_id}" "^${alphanumeric32}$" "a client id (32 letters and digits)")
    _zel_check_pattern("${client_secret}" "^${base64_43}$" "a client secret (43 base64 characters)")
    string(APPEND rows "    {\"${game_id}\", \"${product_id}\", \"${sandbox_id}\", \"${deployment_id}\", "
                       "\"${client_id}\", \"${client_secret}\"},\n")
    math(EXPR count "${count} + 1")
    list(LENGTH items length)
  endwhile()

  file(CONFIGURE OUTPUT "${output}" CONTENT [=[
#pragma once

// Made by the build from @ZEL_STORE_SETTINGS_FILE@; do not edit.

#include <array>
#include <string_view>

namespace zel::epic_sdk::settings {

struct GamePlatformOptions {
    std::string_view gameId;
    std::string_view productId;
    std::string_view sandboxId;
    std::string_view deploymentId;
    std::string_view clientId;
    std::string_view clientSecret;
};

inline constexpr std::array<GamePlatformOptions, @count@> platformOptions{{
@rows@}};

} // namespace zel::epic_sdk::settings
]=] @ONLY)
endfunction()

# zel_epic_app_names_header(<output header>)
# Writes the Epic launcher's catalogue app names of the settings file as a constant array.
function(zel_epic_app_names_header output)
  include("${ZEL_STORE_SETTINGS_FILE}")
  set(rows "")
  set(count 0)
  set(items ${ZEL_EPIC_CATALOGUE_APP_NAMES})
  list(LENGTH items length)
  while(length GREATER 0)
    list(POP_FRONT items app_name game_id)
    _zel_check_pattern("${app_name}" "${_zel_hex32}" "a catalogue id (32 lower-case hex digits)")
    _zel_check_identifier("${game_id}")
    string(APPEND rows "    {\"${app_name}\", \"${game_id}\"},\n")
    math(EXPR count "${count} + 1")
    list(LENGTH items length)
  endwhile()

  file(CONFIGURE OUTPUT "${output}" CONTENT [=[
#pragma once

// Made by the build from @ZEL_STORE_SETTINGS_FILE@; do not edit.

#include <array>
#include <string_view>

namespace zel::epic_handling::settings {

struct CatalogueAppName {
    std::string_view appName;
    std::string_view gameId;
};

inline constexpr std::array<CatalogueAppName, @count@> catalogueAppNames{{
@rows@}};

} // namespace zel::epic_handling::settings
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

# _zel_account_service_definitions(<settings file> <output variable>)
# The account service's hosts and client credentials as the definitions of the constants of
# AccountServiceSettings.h.
function(_zel_account_service_definitions settings_file output_variable)
  set(ZEL_STORE_SETTINGS_FILE "${settings_file}")
  include("${settings_file}")
  _zel_check_host(ZEL_HOST_ACCOUNT)
  _zel_check_host(ZEL_HOST_LEGACY_AUTH)
  string(LENGTH "${ZEL_ACCOUNT_CLIENT_ID}" id_length)
  if(NOT ZEL_ACCOUNT_CLIENT_ID MATCHES "^[0-9]+$" OR NOT id_length EQUAL 17)
    message(FATAL_ERROR "${settings_file}: ZEL_ACCOUNT_CLIENT_ID ('${ZEL_ACCOUNT_CLIENT_ID}') is not a client id")
  endif()
  string(LENGTH "${ZEL_ACCOUNT_CLIENT_SECRET}" secret_length)
  if(NOT ZEL_ACCOUNT_CLIENT_SECRET MATCHES "^[0-9a-f]+$" OR NOT secret_length EQUAL 64)
    message(FATAL_ERROR "${settings_file}: ZEL_ACCOUNT_CLIENT_SECRET is not 64 lower-case hex digits")
  endif()
  set(${output_variable} "\
const std::string_view accountServiceHost{\"${ZEL_HOST_ACCOUNT}\"};
const std::string_view legacyAuthServiceHost{\"${ZEL_HOST_LEGACY_AUTH}\"};
const std::string_view accountClientId{\"${ZEL_ACCOUNT_CLIENT_ID}\"};
const std::string_view accountClientSecret{\"${ZEL_ACCOUNT_CLIENT_SECRET}\"};
" PARENT_SCOPE)
endfunction()

# zel_service_hosts_library(<target> <settings file> [OBJECT])
# The service hosts and the account service's credentials of a settings file, in a library of
# their own: the only code that differs between the programs and their loopback copies for the
# end-to-end tests (zel_loopback_program), whose every service is on this machine.
function(zel_service_hosts_library target settings_file)
  cmake_parse_arguments(ARG "OBJECT" "" "" ${ARGN})
  _zel_service_host_definitions("${settings_file}" hosts)
  _zel_account_service_definitions("${settings_file}" account)
  set(source "${CMAKE_BINARY_DIR}/generated/${target}/ServiceHosts.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT [=[
// Made by the build from @settings_file@; do not edit.

#include "zel/authentication/AccountServiceSettings.h"
#include "zel/configuration/ServiceHostSettings.h"

namespace zel::configuration::settings {

@hosts@
} // namespace zel::configuration::settings

namespace zel::authentication::settings {

@account@
} // namespace zel::authentication::settings
]=] @ONLY)
  if(ARG_OBJECT)
    add_library(${target} OBJECT "${source}")
  else()
    add_library(${target} STATIC "${source}")
  endif()
  target_include_directories(${target} PUBLIC "${ZEL_NATIVE_DIR}")
endfunction()

# zel_niv_account_header(<output header>)
# Writes the client credentials of the group store's legacy account service (the sign-in of the
# two Tallis games) as constants.
function(zel_niv_account_header output)
  include("${ZEL_STORE_SETTINGS_FILE}")
  if(NOT ZEL_NIV_ACCOUNT_CLIENT_ID MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_NIV_ACCOUNT_CLIENT_ID is not a client id")
  endif()
  if(NOT ZEL_NIV_ACCOUNT_CLIENT_SECRET MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_NIV_ACCOUNT_CLIENT_SECRET is not a client secret")
  endif()
  file(CONFIGURE OUTPUT "${output}" CONTENT [=[
#pragma once

// Made by the build from @ZEL_STORE_SETTINGS_FILE@; do not edit.

#include <string_view>

namespace zel::launcher::build_settings {

inline constexpr std::string_view nivAccountClientId{"@ZEL_NIV_ACCOUNT_CLIENT_ID@"};
inline constexpr std::string_view nivAccountClientSecret{"@ZEL_NIV_ACCOUNT_CLIENT_SECRET@"};

} // namespace zel::launcher::build_settings
]=] @ONLY)
endfunction()
