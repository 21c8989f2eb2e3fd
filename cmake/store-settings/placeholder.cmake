# Store settings of the maker's games, compiled into the launcher. Placeholder values for
# development builds; a release build selects its own file with -DZEL_STORE_SETTINGS_FILE=<file>.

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

# The offer ids under which Origin may have Grimoval 3 installed, in the order they are known.
set(ZEL_ORIGIN_OFFER_IDS
  ZEL.OFFER.00000000001
  ZEL.OFFER.00000000002
  ZEL.OFFER.00000000003
  ZEL.OFFER.00000000004
  ZEL.OFFER.00000000005
  ZEL.OFFER.00000000006)
