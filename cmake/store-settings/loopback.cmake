# The placeholder settings with every service on this machine, for the end-to-end tests: the
# programs then talk only to a loopback server that shows the test certificate (valid for
# "localhost"). The port is the test's own: the loopback copies read it at run time from
# ZEL_LOOPBACK_SERVICE_PORT, and a copy without it ends at once (zel_service_hosts_library ... LOOPBACK).
include("${CMAKE_CURRENT_LIST_DIR}/placeholder.cmake")

foreach(host IN ITEMS FILES AUTH_STAGING AUTH_PREPRODUCTION AUTH_PRODUCTION USERS_STAGING USERS_PRODUCTION EMBED_STAGING
                      EMBED_PREPRODUCTION EMBED_PRODUCTION CONFIGURATION_STAGING CONFIGURATION_PRODUCTION
                      REMOTE_CONFIG_STAGING REMOTE_CONFIG_PREPRODUCTION REMOTE_CONFIG_PRODUCTION LOGIN_STAGING
                      LOGIN_PRODUCTION ZELSIGHTS INSIGHTS_COLLECTOR_STAGING INSIGHTS_COLLECTOR_PREPRODUCTION
                      INSIGHTS_COLLECTOR_PRODUCTION REWARDS GAME_SITE)
  set(ZEL_HOST_${host} "localhost")
endforeach()
set(ZEL_HOST_ACCOUNT "localhost")
set(ZEL_HOST_LEGACY_AUTH "localhost")
