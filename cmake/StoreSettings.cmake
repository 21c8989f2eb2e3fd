# The build settings file selected at configure time (store settings and service hosts), and the
# sources made from it: each defines the tables or constants that a header of its component
# declares.

set(ZEL_STORE_SETTINGS_FILE "${CMAKE_CURRENT_LIST_DIR}/store-settings/placeholder.cmake"
    CACHE FILEPATH "Build settings compiled in: store settings of the maker's games (app ids), service hosts")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZEL_STORE_SETTINGS_FILE}")

# What a value of each kind of settings column looks like, what an error calls it, and how the
# tables write it: TEXT as a string literal, NUMBER as an unsigned 32-bit literal. A SECRET value
# is not shown in an error.
string(REPEAT "[0-9a-f]" 32 _zel_hex32)
string(REPEAT "[0-9a-f]" 64 _zel_hex64)
string(REPEAT "[A-Za-z0-9]" 32 _zel_alphanumeric32)
string(REPEAT "[A-Za-z0-9+/]" 43 _zel_base64_43)
string(REPEAT "[0-9]" 10 _zel_digits10)
string(REPEAT "[0-9]" 17 _zel_digits17)
set(_zel_column_APP_ID "^[1-9][0-9]*$" "an app id" NUMBER)
set(_zel_column_IDENTIFIER "^[A-Za-z0-9_]+$" "an identifier" TEXT)
set(_zel_column_EPIC_PRODUCT_ID "^${_zel_hex32}$" "a product id (32 lower-case hex digits)" TEXT)
set(_zel_column_EPIC_SANDBOX_ID "^${_zel_hex32}$" "a sandbox id (32 lower-case hex digits)" TEXT)
set(_zel_column_EPIC_DEPLOYMENT_ID "^${_zel_hex32}$" "a deployment id (32 lower-case hex digits)" TEXT)
set(_zel_column_EPIC_CLIENT_ID "^${_zel_alphanumeric32}$" "a client id (32 letters and digits)" TEXT)
set(_zel_column_EPIC_CLIENT_SECRET "^${_zel_base64_43}$" "a client secret (43 base64 characters)" TEXT)
set(_zel_column_CATALOGUE_ID "^${_zel_hex32}$" "a catalogue id (32 lower-case hex digits)" TEXT)
set(_zel_column_NIV_PRODUCT_ID "^${_zel_digits10}$" "a new product id" TEXT)
set(_zel_column_NIV_CLIENT_ID "^${_zel_digits17}$" "a client id" TEXT)
set(_zel_column_NIV_CLIENT_SECRET "^${_zel_hex64}$" "a client secret (64 lower-case hex digits)" TEXT SECRET)
# An offer id ends up in an address and in file names.
set(_zel_column_OFFER_ID "^[A-Za-z0-9._:-]+$" "an offer id" TEXT)

# _zel_rows(<rows variable> <count variable> <settings list> <column kind>... [FIELDS <column>...])
# The rows of the settings list <settings list>, as many values per row as column kinds, each
# value checked against its kind, as C++ initializers ("    {value, value},\n", a lone column
# without braces). FIELDS gives the columns (counted from 0) in the order of the row type's fields
# where it differs from the list's.
function(_zel_rows rows_variable count_variable list_name)
  cmake_parse_arguments(ARG "" "" "FIELDS" ${ARGN})
  set(kinds ${ARG_UNPARSED_ARGUMENTS})
  list(LENGTH kinds width)
  math(EXPR last_column "${width} - 1")
  if(NOT ARG_FIELDS)
    foreach(column RANGE ${last_column})
      list(APPEND ARG_FIELDS ${column})
    endforeach()
  endif()
  set(items ${${list_name}})
  list(LENGTH items length)
  math(EXPR partial "${length} % ${width}")
  if(NOT partial EQUAL 0)
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ${list_name} does not hold rows of ${width} values")
  endif()

  set(rows "")
  set(count 0)
  while(length GREATER 0)
    set(values "")
    foreach(kind IN LISTS kinds)
      list(POP_FRONT items value)
      list(GET _zel_column_${kind} 0 pattern)
      list(GET _zel_column_${kind} 1 what)
      if(NOT value MATCHES "${pattern}" OR ("NUMBER" IN_LIST _zel_column_${kind} AND value GREATER 4294967295))
        if("SECRET" IN_LIST _zel_column_${kind})
          message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: a value of ${list_name} is not ${what}")
        endif()
        message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: '${value}' is not ${what}")
      endif()
      if("NUMBER" IN_LIST _zel_column_${kind})
        list(APPEND values "${value}U")
      else()
        list(APPEND values "\"${value}\"")
      endif()
    endforeach()
    set(fields "")
    foreach(column IN LISTS ARG_FIELDS)
      list(GET values ${column} field)
      list(APPEND fields "${field}")
    endforeach()
    list(JOIN fields ", " row)
    if(width EQUAL 1)
      string(APPEND rows "    ${row},\n")
    else()
      string(APPEND rows "    {${row}},\n")
    endif()
    math(EXPR count "${count} + 1")
    list(LENGTH items length)
  endwhile()
  set(${rows_variable} "${rows}" PARENT_SCOPE)
  set(${count_variable} ${count} PARENT_SCOPE)
endfunction()

# _zel_table(<definitions variable> <row type> <name> <settings list> <column kind>... [FIELDS ...])
# Appends to <definitions variable> the definition of the table <name>, a span of <row type>
# declared in the component's header, with the rows of the settings list (_zel_rows).
function(_zel_table definitions_variable type name list_name)
  _zel_rows(rows count ${list_name} ${ARGN})
  string(APPEND ${definitions_variable} "\
constexpr std::array<${type}, ${count}> ${name}Rows{{
${rows}}};
constinit const std::span<const ${type}> ${name}{${name}Rows};

")
  set(${definitions_variable} "${${definitions_variable}}" PARENT_SCOPE)
endfunction()

# _zel_settings_source(<target> <header> <namespace> <definitions>)
# Adds to <target> a source made from the settings file that defines, in <namespace>, what
# <header> declares.
function(_zel_settings_source target header namespace definitions)
  get_filename_component(name "${header}" NAME_WE)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/generated/${name}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT [=[
// Made by the build from @ZEL_STORE_SETTINGS_FILE@; do not edit.

#include "@header@"

#include <array>

namespace @namespace@ {

@definitions@} // namespace @namespace@
]=] @ONLY)
  target_sources(${target} PRIVATE "${source}")
endfunction()

# zel_steam_app_id_settings(<target>)
# The Steam app id tables of the settings file (zel/steam_handling/SteamAppIdSettings.h).
function(zel_steam_app_id_settings target)
  include("${ZEL_STORE_SETTINGS_FILE}")
  set(tables "")
  _zel_table(tables GameAppId detectableAppIds ZEL_STEAM_DETECTABLE_APP_IDS APP_ID IDENTIFIER)
  _zel_table(tables GameAppId defaultStoreAppIds ZEL_STEAM_STORE_APP_IDS IDENTIFIER APP_ID FIELDS 1 0)
  _zel_table(tables DlcAppId dlcStoreAppIds ZEL_STEAM_DLC_APP_IDS IDENTIFIER IDENTIFIER APP_ID)
  _zel_settings_source(${target} zel/steam_handling/SteamAppIdSettings.h zel::steam_handling::settings "${tables}")
endfunction()

# zel_epic_platform_options_settings(<target>)
# Each game's Epic platform options of the settings file (zel/epic_sdk/EpicPlatformSettings.h).
function(zel_epic_platform_options_settings target)
  include("${ZEL_STORE_SETTINGS_FILE}")
  set(tables "")
  _zel_table(tables GamePlatformOptions platformOptions ZEL_EPIC_PLATFORM_OPTIONS
             IDENTIFIER EPIC_PRODUCT_ID EPIC_SANDBOX_ID EPIC_DEPLOYMENT_ID EPIC_CLIENT_ID EPIC_CLIENT_SECRET)
  _zel_settings_source(${target} zel/epic_sdk/EpicPlatformSettings.h zel::epic_sdk::settings "${tables}")
endfunction()

# zel_epic_app_name_settings(<target>)
# The Epic launcher's catalogue app names of the settings file
# (zel/epic_handling/EpicAppNameSettings.h).
function(zel_epic_app_name_settings target)
  include("${ZEL_STORE_SETTINGS_FILE}")
  set(tables "")
  _zel_table(tables CatalogueAppName catalogueAppNames ZEL_EPIC_CATALOGUE_APP_NAMES CATALOGUE_ID IDENTIFIER)
  _zel_settings_source(${target} zel/epic_handling/EpicAppNameSettings.h zel::epic_handling::settings "${tables}")
endfunction()

# zel_niv_product_settings(<target>)
# The group store's six product ids and SDK client credentials of the settings file
# (zel/niv_sdk/NivProductSettings.h).
function(zel_niv_product_settings target)
  include("${ZEL_STORE_SETTINGS_FILE}")
  list(LENGTH ZEL_NIV_PRODUCT_IDS product_count)
  if(NOT product_count EQUAL 6)
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_NIV_PRODUCT_IDS must hold six product ids")
  endif()
  set(distinct ${ZEL_NIV_PRODUCT_IDS})
  list(REMOVE_DUPLICATES distinct)
  if(NOT distinct STREQUAL ZEL_NIV_PRODUCT_IDS)
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_NIV_PRODUCT_IDS names a product id twice")
  endif()
  _zel_rows(products count ZEL_NIV_PRODUCT_IDS NIV_PRODUCT_ID)
  list(JOIN ZEL_NIV_PRODUCT_IDS "|" product_alternatives)
  set(_zel_column_LISTED_NIV_PRODUCT_ID "^(${product_alternatives})$" "one of ZEL_NIV_PRODUCT_IDS" TEXT)
  set(tables "const std::array<std::string_view, 6> productIds{{\n${products}}};\n\n")
  _zel_table(tables ProductCredentials clientCredentials ZEL_NIV_CLIENT_CREDENTIALS
             LISTED_NIV_PRODUCT_ID NIV_CLIENT_ID NIV_CLIENT_SECRET)
  _zel_settings_source(${target} zel/niv_sdk/NivProductSettings.h zel::niv_sdk::settings "${tables}")
endfunction()

# zel_origin_offer_id_settings(<target>)
# Origin's offer ids of the settings file (zel/origin_handling/OriginOfferIdSettings.h).
function(zel_origin_offer_id_settings target)
  include("${ZEL_STORE_SETTINGS_FILE}")
  if(NOT ZEL_ORIGIN_OFFER_IDS)
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_ORIGIN_OFFER_IDS names no offer id")
  endif()
  set(tables "")
  _zel_table(tables std::string_view knownOfferIds ZEL_ORIGIN_OFFER_IDS OFFER_ID)
  _zel_settings_source(${target} zel/origin_handling/OriginOfferIdSettings.h zel::origin_handling::settings
                       "${tables}")
endfunction()

# zel_niv_account_settings(<target>)
# The client credentials of the group store's legacy account service (the sign-in of the two
# Tallis games) of the settings file (zel/launcher/NivAccountSettings.h).
function(zel_niv_account_settings target)
  include("${ZEL_STORE_SETTINGS_FILE}")
  if(NOT ZEL_NIV_ACCOUNT_CLIENT_ID MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_NIV_ACCOUNT_CLIENT_ID is not a client id")
  endif()
  if(NOT ZEL_NIV_ACCOUNT_CLIENT_SECRET MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "${ZEL_STORE_SETTINGS_FILE}: ZEL_NIV_ACCOUNT_CLIENT_SECRET is not a client secret")
  endif()
  _zel_settings_source(${target} zel/launcher/NivAccountSettings.h zel::launcher::build_settings "\
const std::string_view nivAccountClientId{\"${ZEL_NIV_ACCOUNT_CLIENT_ID}\"};
const std::string_view nivAccountClientSecret{\"${ZEL_NIV_ACCOUNT_CLIENT_SECRET}\"};

")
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

# zel_service_hosts_library(<target> <settings file> [OBJECT] [LOOPBACK])
# The service hosts and the account service's credentials of a settings file, in a library of
# their own: the only code that differs between the programs and their loopback copies for the
# end-to-end tests (zel_loopback_program), whose every service is on this machine. LOOPBACK: every
# host is "localhost" on the port that the environment value ZEL_LOOPBACK_SERVICE_PORT gives the
# program at run time (zel/configuration/internals/LoopbackHost.cpp), so that each test process
# serves its own programs on a port it picked.
function(zel_service_hosts_library target settings_file)
  cmake_parse_arguments(ARG "OBJECT;LOOPBACK" "" "" ${ARGN})
  _zel_service_host_definitions("${settings_file}" hosts)
  _zel_account_service_definitions("${settings_file}" account)
  set(loopback "")
  if(ARG_LOOPBACK)
    set(host "::zel::configuration::settings::internals::loopbackHost()")
    string(REPLACE "\"localhost\"" "${host}" hosts "${hosts}")
    string(REPLACE "\"localhost\"" "${host}" account "${account}")
    set(loopback "#include \"zel/configuration/internals/LoopbackHost.h\"\n")
  endif()
  set(source "${CMAKE_BINARY_DIR}/generated/${target}/ServiceHosts.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT [=[
// Made by the build from @settings_file@; do not edit.

#include "zel/authentication/AccountServiceSettings.h"
#include "zel/configuration/ServiceHostSettings.h"
@loopback@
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
  if(ARG_LOOPBACK)
    target_sources(${target} PRIVATE "${ZEL_NATIVE_DIR}/zel/configuration/internals/LoopbackHost.cpp")
    target_link_libraries(${target} PRIVATE zel::fundamentals)
  endif()
endfunction()
