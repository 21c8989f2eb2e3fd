# One helper per kind of target, so that each folder's CMakeLists.txt is a few lines that
# show what the target is built from and which components it needs.
#
# Components are declared in dependency order (native/CMakeLists.txt): a component may name
# only components declared before it, so the graph cannot grow a cycle.

set(ZEL_NATIVE_DIR "${PROJECT_SOURCE_DIR}/native")
# Runs a WebEngine test executable under Xvfb, once more where it ended by a signal or hung (the script
# says why).
set(ZEL_RUN_UNDER_XVFB "${ZEL_NATIVE_DIR}/tests/support/webengine/run-under-xvfb")

# --- precompiled headers -----------------------------------------------------------------
# One header set per kind, compiled once and reused by every target of that kind.
set(ZEL_PCH_core <string> <string_view> <vector> <memory> <mutex> <optional> <fmt/format.h>
    <Poco/Exception.h> <Poco/Logger.h>)
set(ZEL_PCH_qt ${ZEL_PCH_core} <QtCore/QString> <QtCore/QObject> <QtCore/QByteArray>)
set(ZEL_PCH_test ${ZEL_PCH_qt} <gtest/gtest.h>)

function(_zel_make_pch_target kind)
  set(pch_target zel_pch_${kind})
  if(TARGET ${pch_target})
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/pch/${kind}.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT "// precompiled headers of kind ${kind}\n")
  add_library(${pch_target} OBJECT "${source}")
  target_link_libraries(${pch_target} PUBLIC Poco::Foundation fmt::fmt)
  if(NOT kind STREQUAL "core")
    target_link_libraries(${pch_target} PUBLIC Qt5::Core)
  endif()
  if(kind STREQUAL "test")
    target_link_libraries(${pch_target} PUBLIC GTest::gtest)
  endif()
  target_precompile_headers(${pch_target} PRIVATE ${ZEL_PCH_${kind}})
endfunction()

function(_zel_use_pch target kind)
  if(NOT ZEL_USE_PCH OR kind STREQUAL "none")
    return()
  endif()
  _zel_make_pch_target(${kind})
  target_link_libraries(${target} PRIVATE zel_pch_${kind})
  target_precompile_headers(${target} REUSE_FROM zel_pch_${kind})
endfunction()

# --- dependencies by name ------------------------------------------------------------------
function(_zel_link target scope)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PLATFORM;LIBRARIES" ${ARGN})
  foreach(component IN LISTS ARG_DEPENDS)
    if(NOT TARGET zel::${component})
      message(FATAL_ERROR "${target} needs component '${component}', which is not declared before it")
    endif()
    target_link_libraries(${target} ${scope} zel::${component})
  endforeach()
  foreach(layer IN LISTS ARG_PLATFORM)
    if(NOT TARGET platform::${layer})
      message(FATAL_ERROR "${target} needs platform layer '${layer}', which is not declared before it")
    endif()
    target_link_libraries(${target} ${scope} platform::${layer})
  endforeach()
  target_link_libraries(${target} ${scope} ${ARG_LIBRARIES})
endfunction()

# zel_component(<name> SOURCES ... [DEPENDS components...] [PLATFORM layers...]
#               [LIBRARIES external targets...] [PCH core|qt|none])
# Builds the static library zel::<name> from native/zel/<name>/.
function(zel_component name)
  _zel_add_library(zel_${name} zel::${name} ${ARGN})
endfunction()

# zel_platform(<name> SOURCES ... [DEPENDS ...] [PLATFORM ...] [LIBRARIES ...] [PCH ...])
# Builds the stand-in platform::<name> from native/platform/<name>/.
function(zel_platform name)
  _zel_add_library(platform_${name} platform::${name} ${ARGN})
endfunction()

function(_zel_add_library target alias)
  cmake_parse_arguments(ARG "" "PCH" "SOURCES;DEPENDS;PLATFORM;LIBRARIES" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(${alias} ALIAS ${target})
  target_include_directories(${target} PUBLIC "${ZEL_NATIVE_DIR}")
  _zel_link(${target} PUBLIC DEPENDS ${ARG_DEPENDS} PLATFORM ${ARG_PLATFORM} LIBRARIES ${ARG_LIBRARIES})
  if(NOT ARG_PCH)
    set(ARG_PCH core)
  endif()
  _zel_use_pch(${target} ${ARG_PCH})
endfunction()

# zel_program(<name> SOURCES ... [DEPENDS ...] [PLATFORM ...] [LIBRARIES ...])
# Builds one of the two deliverables. Symbols are exported so that stack traces name them.
function(zel_program name)
  cmake_parse_arguments(ARG "" "PCH" "SOURCES;DEPENDS;PLATFORM;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON
                                           RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  _zel_link(${name} PRIVATE DEPENDS ${ARG_DEPENDS} PLATFORM ${ARG_PLATFORM} LIBRARIES ${ARG_LIBRARIES})
endfunction()

# zel_loopback_program(<program> [REPLACE <library> <test library>]...)
# With the tests: a copy of the program whose every service host is on this machine
# (cmake/store-settings/loopback.cmake), for the end-to-end tests. It is built from the same
# sources and components, with the loopback hosts linked in first, into the build's "loopback"
# folder under the program's own name; REPLACE swaps a library for the tests' own (the test
# manifest key). A copy started without the port of its test server (ZEL_LOOPBACK_SERVICE_PORT)
# ends before main with a line that says so. Called right after zel_program, in the same folder.
function(zel_loopback_program program)
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "REPLACE" ${ARGN})
  set(target ${program}_loopback)
  get_target_property(sources ${program} SOURCES)
  get_target_property(libraries ${program} LINK_LIBRARIES)
  while(ARG_REPLACE)
    list(POP_FRONT ARG_REPLACE library replacement)
    list(TRANSFORM libraries REPLACE "^${library}$" "${replacement}")
  endwhile()
  add_executable(${target} ${sources} $<TARGET_OBJECTS:zel_service_hosts_loopback>
                 $<TARGET_OBJECTS:zel_loopback_port_check>)
  target_link_libraries(${target} PRIVATE ${libraries})
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON OUTPUT_NAME ${program}
                                             RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/loopback")
endfunction()

# zel_test(<component> [NAME <name>] SOURCES ... [DEPENDS ...] [PLATFORM ...] [LIBRARIES ...] [LABELS ...]
#          [WEBENGINE] [OWN_MAIN] [PAGE <folder>] [PROGRAMS <targets>...] [DEFINITIONS <definitions>...]
#          [PROCESSORS <count>] [RESOURCE_LOCK <resources>...] [TIMEOUT <seconds>] [COST <cost>]
#          [FILTER <GoogleTest filter>])
# Builds the GoogleTest executable <component>_tests from native/tests/<component>/ and
# registers it with CTest as <component>. The component itself is linked without being named.
# NAME: a further executable of the component's tests, <component>_<name>_tests, registered as
# <component>_<name>. WEBENGINE: the tests run a real Qt WebEngine, so they get a widget
# application prepared for Chromium and run under Xvfb through run-under-xvfb, one such executable
# at a time (parallel xvfb-run calls can pick the same display). OWN_MAIN: one of the sources has
# the main, in place of the common one (or the WebEngine one). PAGE: the folder is copied beside
# the executable as its "gui" folder, and the executable gets a folder of its own, so that no other
# test's page lies beside it. PROGRAMS: targets the tests start, built first. DEFINITIONS: compile
# definitions of the executable, such as the paths of those programs.
# PROCESSORS: how many processors the entry keeps busy at once, for tests that run worker processes,
# programs or threads at full speed, so that "ctest --parallel N" runs about N busy processes (one
# when not given). RESOURCE_LOCK: what the entry must not share with another entry at the same time
# (WEBENGINE ones hold "xvfb"). TIMEOUT: its limit in seconds, 600 when not given (a WEBENGINE
# entry's is each of its runs'). COST: a higher one starts it earlier. FILTER: the tests of the
# executable that this entry runs (all when not given); zel_test_entry adds further entries of the
# same executable. An executable whose tests are
# shared out over entries gets one more, <executable without _tests>_entries, that fails when one of
# its tests is in no entry or in more than one (cmake/CheckTestEntries.cmake).
function(zel_test component)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  set(test_name ${component})
  if(ARG_NAME)
    set(test_name ${component}_${ARG_NAME})
  endif()
  _zel_add_test(${test_name} ${test_name} zel::${component} ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# zel_platform_test(<layer> SOURCES ... [DEPENDS ...] [PLATFORM ...] [LIBRARIES ...] [LABELS ...])
# The same for a platform stand-in, from native/tests/platform/<layer>/.
function(zel_platform_test layer)
  _zel_add_test(platform_${layer} platform_${layer} platform::${layer} ${ARGN})
endfunction()

function(_zel_add_test test_name target_prefix own_target)
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WEBENGINE;OWN_MAIN" "PAGE;PROCESSORS;TIMEOUT;COST;FILTER"
                        "SOURCES;DEPENDS;PLATFORM;LIBRARIES;LABELS;PROGRAMS;DEFINITIONS;RESOURCE_LOCK" ${ARGN})
  set(target ${target_prefix}_tests)
  add_executable(${target} ${ARG_SOURCES})
  if(ZEL_UNITY_TESTS)
    # The test sources share most of their headers and templates: compiled in batches, they take
    # about half the time. Each file's own names stay in its anonymous namespace, so two files of
    # one executable must not reuse a name there.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(ARG_WEBENGINE)
    if(NOT ARG_OWN_MAIN)
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:zel_test_main_webengine>)
    endif()
    target_link_libraries(${target} PRIVATE zel_test_support_webengine)
  endif()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  if(TARGET ${own_target})
    target_link_libraries(${target} PRIVATE ${own_target})
  endif()
  _zel_link(${target} PRIVATE DEPENDS ${ARG_DEPENDS} PLATFORM ${ARG_PLATFORM}
            LIBRARIES zel_test_support ${ARG_LIBRARIES})
  _zel_use_pch(${target} test)
  if(ARG_PROGRAMS)
    add_dependencies(${target} ${ARG_PROGRAMS})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_PAGE)
    get_filename_component(page "${ARG_PAGE}" ABSOLUTE)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${test_name}")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E copy_directory "${page}" "$<TARGET_FILE_DIR:${target}>/gui"
      VERBATIM)
  endif()
  set_target_properties(${target} PROPERTIES ZEL_WEBENGINE "${ARG_WEBENGINE}" ZEL_LABELS "${ARG_LABELS}")
  _zel_add_test_entry(${test_name} ${target} PROCESSORS "${ARG_PROCESSORS}" RESOURCE_LOCK ${ARG_RESOURCE_LOCK}
                      TIMEOUT "${ARG_TIMEOUT}" COST "${ARG_COST}" FILTER "${ARG_FILTER}")
endfunction()

# zel_test_entry(<name> TEST <test> FILTER <GoogleTest filter> [PROCESSORS <count>]
#                [RESOURCE_LOCK <resources>...] [TIMEOUT <seconds>] [COST <cost>])
# A further CTest entry <name> that runs some tests of the executable of the entry <test> (as
# zel_test registered it), with the same environment and labels: a long group of tests becomes an
# entry of its own, with a limit and a processor count that fit what it does. The options are those
# of zel_test.
function(zel_test_entry name)
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TEST;FILTER;PROCESSORS;TIMEOUT;COST" "RESOURCE_LOCK" ${ARGN})
  if(NOT TARGET ${ARG_TEST}_tests)
    message(FATAL_ERROR "zel_test_entry(${name}): no test executable ${ARG_TEST}_tests")
  endif()
  _zel_add_test_entry(${name} ${ARG_TEST}_tests PROCESSORS "${ARG_PROCESSORS}" RESOURCE_LOCK ${ARG_RESOURCE_LOCK}
                      TIMEOUT "${ARG_TIMEOUT}" COST "${ARG_COST}" FILTER "${ARG_FILTER}")
endfunction()

function(_zel_add_test_entry test_name target)
  cmake_parse_arguments(ARG "" "PROCESSORS;TIMEOUT;COST;FILTER" "RESOURCE_LOCK" ${ARGN})
  get_target_property(webengine ${target} ZEL_WEBENGINE)
  get_target_property(labels ${target} ZEL_LABELS)
  set(arguments --gtest_color=no)
  if(ARG_FILTER)
    list(APPEND arguments --gtest_filter=${ARG_FILTER})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  set(locks ${ARG_RESOURCE_LOCK})
  set(entry_limit ${ARG_TIMEOUT})
  if(webengine)
    # The limit is each run's: one that hangs has its stacks written and is killed by the runner, and
    # runs once more. CTest's limit of the entry holds both runs with their stacks (at most 90 s of gdb
    # each) and their ends, so that the runner, not CTest, ends a hang.
    add_test(NAME ${test_name}
      COMMAND ${ZEL_RUN_UNDER_XVFB} --run-limit ${ARG_TIMEOUT} ${ZEL_XVFB_RUN} $<TARGET_FILE:${target}>
              ${arguments})
    math(EXPR entry_limit "2 * (${ARG_TIMEOUT} + 90 + 30)")
    # Chromium keeps allocations until the process ends, some with stacks that the leak checker
    # cannot attribute: address runs check these executables without the leak checker.
    list(APPEND locks xvfb)
    set_tests_properties(${test_name} PROPERTIES LABELS "webengine;${labels}"
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  else()
    add_test(NAME ${test_name} COMMAND ${target} ${arguments})
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(labels)
      set_tests_properties(${test_name} PROPERTIES LABELS "${labels}")
    endif()
  endif()
  set_tests_properties(${test_name} PROPERTIES TIMEOUT ${entry_limit} PROCESSORS ${ARG_PROCESSORS})
  if(locks)
    list(REMOVE_DUPLICATES locks)
    set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
  if(ARG_COST)
    set_tests_properties(${test_name} PROPERTIES COST ${ARG_COST})
  endif()
  # The executable's entries, checked once its folder has added them all.
  get_target_property(entries ${target} ZEL_TEST_ENTRIES)
  if(NOT entries)
    set(entries "")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _zel_add_entries_check [[${target}]])")
  endif()
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  list(APPEND entries "${test_name} ${ARG_FILTER}")
  set_target_properties(${target} PROPERTIES ZEL_TEST_ENTRIES "${entries}")
endfunction()

# The entry that checks, at test time, that the executable's entries run each of its tests exactly
# once, for an executable whose tests are shared out over entries (or that runs only some of them):
# a new test is never left out silently.
function(_zel_add_entries_check target)
  get_target_property(entries ${target} ZEL_TEST_ENTRIES)
  list(LENGTH entries count)
  if(count EQUAL 1 AND entries MATCHES " \\*$")
    return()
  endif()
  string(REGEX REPLACE "_tests$" "_entries" test_name ${target})
  list(JOIN entries "\n" lines)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${test_name}.txt" "${lines}\n")
  add_test(NAME ${test_name}
    COMMAND "${CMAKE_COMMAND}" -DPROGRAM=$<TARGET_FILE:${target}> -DENTRIES=${CMAKE_CURRENT_BINARY_DIR}/${test_name}.txt
            -P "${PROJECT_SOURCE_DIR}/cmake/CheckTestEntries.cmake")
  set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

# zel_command_test(<name> COMMAND <command> [<argument>...] TIMEOUT <seconds> [PROCESSORS <count>])
# A CTest entry that runs a command rather than a test executable: a check of the tree or the build,
# or the test of such a check. Its limit is never left out: every entry has one, and the entry
# test_limits_check (cmake/CheckTestLimits.cmake) fails naming any that has none.
function(zel_command_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT OR NOT ARG_COMMAND)
    message(FATAL_ERROR "zel_command_test(${name}): a COMMAND and its TIMEOUT in seconds are both needed")
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS})
endfunction()

# zel_platform_fake(<layer> SOURCES <headers>...)
# A scripted double of the platform stand-in <layer> for the tests of the code above it, from
# native/tests/support/platform/: the header-only target platform_<layer>_fake, which brings the
# layer itself. Tests link it (LIBRARIES); no component or program does.
function(zel_platform_fake layer)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(target platform_${layer}_fake)
  add_library(${target} INTERFACE ${ARG_SOURCES})
  target_include_directories(${target} INTERFACE "${ZEL_NATIVE_DIR}")
  _zel_link(${target} INTERFACE PLATFORM ${layer})
endfunction()

# zel_benchmark(<name> SOURCES ... [DEPENDS ...] [LIBRARIES ...] [DISPLAY] [PROCESSORS <count>])
# Builds a benchmark program. With the tests, CTest runs it once as <name>_bench in its short form
# (ZEL_BENCH_SHORT=1, label bench_smoke: one round, small sizes), which fails when the benchmark
# cannot run and never on its timing, with its home folders in the build tree. DISPLAY: it needs
# one, so it runs under Xvfb, one such test at a time. PROCESSORS: as for zel_test, for a benchmark
# that runs programs or a browser beside itself.
function(zel_benchmark name)
  if(NOT ZEL_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "DISPLAY" "PROCESSORS" "SOURCES;DEPENDS;PLATFORM;LIBRARIES" ${ARGN})
  set(target ${name}_bench)
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  _zel_link(${target} PRIVATE DEPENDS ${ARG_DEPENDS} PLATFORM ${ARG_PLATFORM}
            LIBRARIES benchmark::benchmark ${ARG_LIBRARIES})
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  set(home "${CMAKE_CURRENT_BINARY_DIR}/${target}_home")
  file(MAKE_DIRECTORY "${home}")
  set(environment ZEL_BENCH_SHORT=1 HOME=${home} XDG_DATA_HOME=${home}/data XDG_CONFIG_HOME=${home}/config
                  XDG_CACHE_HOME=${home}/cache)
  if(ARG_DISPLAY)
    add_test(NAME ${target} COMMAND ${ZEL_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK xvfb ENVIRONMENT "QT_QPA_PLATFORM=xcb;${environment}")
  else()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${environment}")
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  set_tests_properties(${target} PROPERTIES LABELS bench_smoke TIMEOUT 300 PROCESSORS ${ARG_PROCESSORS})
endfunction()

# zel_manifest_key(<target> <pem file>)
# Builds the library <target> that defines the manifest verification key from a PEM public key,
# which may itself be made during the build. A program links exactly one such library.
function(zel_manifest_key target pem_file)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${pem_file} -DOUTPUT=${source} -P "${PROJECT_SOURCE_DIR}/cmake/EmbedManifestKey.cmake"
    DEPENDS "${pem_file}" "${PROJECT_SOURCE_DIR}/cmake/EmbedManifestKey.cmake"
    COMMENT "Embedding the manifest key ${pem_file}")
  add_library(${target} STATIC "${source}")
  target_include_directories(${target} PUBLIC "${ZEL_NATIVE_DIR}")
endfunction()
