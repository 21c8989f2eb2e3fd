# Build settings compiled into both programs: the store settings of the maker's games and the
# hosts of the services. Placeholder values under the reserved domain "example", which reach no
# real service; a release build selects its own file with -DZEL_STORE_SETTINGS_FILE=<file>, and
# the end-to-end tests build with loopback.cmake beside this one.

# Steam app ids in the order detection looks for them, each with the game installed under it.
# A game with several app ids lists them in its own order.
set(ZEL_STEAM_DETECTABLE_APP_IDS
  9000100 vantor3104
  9000200 tallis
  9000300 tallisLoneSeer
  9000400 grimoval3
  9000401 grimoval3
  9000402 grimoval3
  9000500 grimoval3ModsEditor)

# The app id whose store page a game opens.
set(ZEL_STEAM_STORE_APP_IDS
  vantor3104 9000100
  tallis 9000200
  tallisLoneSeer 9000300
  grimoval3 9000400)

# Each DLC's own app id, with the game it belongs to.
set(ZEL_STEAM_DLC_APP_IDS
  vn_bonusContent vantor3104 9000110
  vn_zelMod vantor3104 9000111
  vn_hollowPact vantor3104 9000112
  vn_hollowPactTessaPreOrderBonus vantor3104 9000113
  tallis_4kGraphicAssetsPack tallis 9000210
  g3_seasonPass grimoval3 9000410
  g3_varrowianArmorSet grimoval3 9000411
  g3_hoodAndCloakStyleSet grimoval3 9000412
  g3_alternativeLookForMirelle grimoval3 9000413
  g3_lostLanterns grimoval3 9000414
  g3_ostrenianArmorSet grimoval3 9000415
  g3_eliteLongbowSet grimoval3 9000416
  g3_copperCrown grimoval3 9000417
  g3_tavernLegends grimoval3 9000418
  g3_lynxSchoolGear grimoval3 9000419
  g3_alternativeLookForOdalys grimoval3 9000420
  g3_brakmoorsMostWanted grimoval3 9000421
  g3_brakmoorArmorSet grimoval3 9000422
  g3_alternativeLookForSennet grimoval3 9000423
  g3_whereTheFoxAndOwlRoam grimoval3 9000424
  g3_newDuelAnimations grimoval3 9000425
  g3_replayMode grimoval3 9000426
  g3_saltAndEmber grimoval3 9000427
  g3_crownOfAsh grimoval3 9000428)

# The built-in service hosts: bare host names, each with an optional ":port". Test and
# development use a service's staging host. The client-update file host and the maker's telemetry
# host are the same in every environment; "api-status" and "changelog" share the configuration
# service, whose production host "changelog" uses everywhere.
set(ZEL_HOST_FILES files.zel.example)
set(ZEL_HOST_AUTH_STAGING auth.staging.vessa.example)
set(ZEL_HOST_AUTH_PREPRODUCTION auth.preproduction.vessa.example)
set(ZEL_HOST_AUTH_PRODUCTION auth.vessa.example)
set(ZEL_HOST_USERS_STAGING users.staging.vessa.example)
set(ZEL_HOST_USERS_PRODUCTION users.vessa.example)
set(ZEL_HOST_EMBED_STAGING embed.staging.vessa.example)
set(ZEL_HOST_EMBED_PREPRODUCTION embed.preproduction.vessa.example)
set(ZEL_HOST_EMBED_PRODUCTION embed.vessa.example)
set(ZEL_HOST_CONFIGURATION_STAGING config.staging.vessa.example)
set(ZEL_HOST_CONFIGURATION_PRODUCTION config.vessa.example)
set(ZEL_HOST_REMOTE_CONFIG_STAGING remote-config.staging.vessa.example)
set(ZEL_HOST_REMOTE_CONFIG_PREPRODUCTION remote-config.preproduction.vessa.example)
set(ZEL_HOST_REMOTE_CONFIG_PRODUCTION remote-config.vessa.example)
set(ZEL_HOST_LOGIN_STAGING login.staging.vessa.example)
set(ZEL_HOST_LOGIN_PRODUCTION login.vessa.example)
set(ZEL_HOST_ZELSIGHTS telemetry.zel.example)
set(ZEL_HOST_INSIGHTS_COLLECTOR_STAGING insights.staging.vessa.example)
set(ZEL_HOST_INSIGHTS_COLLECTOR_PREPRODUCTION insights.preproduction.vessa.example)
set(ZEL_HOST_INSIGHTS_COLLECTOR_PRODUCTION insights.vessa.example)
# The rewards service and the game's web site (its goodies list) are the same in every environment.
set(ZEL_HOST_REWARDS rewards.zel.example)
set(ZEL_HOST_GAME_SITE www.vantor3104.example)

# The maker's account service (token, logout and device-login endpoints) and its legacy auth
# service, which exchanges refresh tokens that are not JWTs; bare host names with an optional
# ":port", the same in every environment.
set(ZEL_HOST_ACCOUNT accounts.zel.example)
set(ZEL_HOST_LEGACY_AUTH legacy-auth.zel.example)
# The launcher's client at the account service: client id (17 digits) and client secret (64
# lower-case hex digits).
set(ZEL_ACCOUNT_CLIENT_ID 60819043817756601)
set(ZEL_ACCOUNT_CLIENT_SECRET 0f3e9b2a71d84c6e5a0b9d3f28e4c1a7b6d05f9e3c8a2b7d4e1f60a9c3b5d8e2)

# Epic platform options of each game that the launcher may start for the Epic store: game id,
# product id, default sandbox id, deployment id, client id, client secret.
set(ZEL_EPIC_PLATFORM_OPTIONS
  vantor3104 0a1b2c3d4e5f60718293a4b5c6d7e8f9 1b2c3d4e5f60718293a4b5c6d7e8f90a
    2c3d4e5f60718293a4b5c6d7e8f90a1b Xq4Lm8Np2Rs6Tv0Wy3Za7Bc1De5Fg9Hj
    Qm7TzR4vW2pLx9KdN8sYb3HcJ6fGu1EaoV5tZrXwPk0
  grimoval3 3d4e5f60718293a4b5c6d7e8f90a1b2c 4e5f60718293a4b5c6d7e8f90a1b2c3d
    5f60718293a4b5c6d7e8f90a1b2c3d4e Kk2Jh6Gf0Ds4Aq8Wz1Xc5Vb9Nm3Lp7Oi
    Lk2dWq8ZrT5mXv1NbY7cHs4GpJ9fEa3UoR6tKzVwQx0)

# The Epic launcher's catalogue ids (its installed list's "AppName") of games that are not
# listed under a plain name, each with its game.
set(ZEL_EPIC_CATALOGUE_APP_NAMES
  6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d grimoval3
  7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e grimoval3ModsEditor)

# The group store's product ids (10 digits) of the maker's games, exactly six, in this order:
# vantor3104, tallis, tallisLoneSeer, grimoval3, grimoval3 (its preferred product),
# grimoval3ModsEditor.
set(ZEL_NIV_PRODUCT_IDS
  1000000101
  1000000201
  1000000301
  1000000401
  1000000402
  1000000501)

# The group store SDK's client credentials of the products that sign in through it: product id,
# client id (17 digits), client secret (64 lower-case hex digits).
set(ZEL_NIV_CLIENT_CREDENTIALS
  1000000101 10000000000000101 3b7e1d9c2a6f4e8b0d5c7a9e1f3b5d7c9e0a2c4e7f8a1b3d5e7f9a0c2e4b6d8f
  1000000401 10000000000000401 d4f6a8c0e2b4d6f8a1c3e5b7d9f0a2c4e6b8d1f3a5c7e9b0d2f4a6c8e1b3d5f7
  1000000402 10000000000000402 a1c3e5f7b9d0e2a5c6e8f0b1d3a5c7e9f2b4d6a8c0e1f3b5d7a9c2e4f6b8d0a3)

# The offer ids under which Origin may have Grimoval 3 installed, in the order they are known.
set(ZEL_ORIGIN_OFFER_IDS
  ZEL.OFFER.00000000001
  ZEL.OFFER.00000000002
  ZEL.OFFER.00000000003
  ZEL.OFFER.00000000004
  ZEL.OFFER.00000000005
  ZEL.OFFER.00000000006)

# The client credentials of the group store's legacy account service, with which the two Tallis
# games sign in.
set(ZEL_NIV_ACCOUNT_CLIENT_ID "zel-launcher-legacy")
set(ZEL_NIV_ACCOUNT_CLIENT_SECRET "placeholder-legacy-account-secret")
