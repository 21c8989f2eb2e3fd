# One helper per kind of target, so that each folder's CMakeLists.txt is a few lines that
# show what the target is built from and which components it needs.
#
# Components are declared in dependency order (native/CMakeLists.txt): a component may name
# only components declared before it, so the graph cannot grow a cycle.

set(ZEL_NATIVE_DIR "${PROJECT_SOURCE_DIR}/native")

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
#          [WEBENGINE] [OWN_MAIN] [PAGE <folder>] [PROGRAMS <targets>...] [DEFINITIONS <definitions>...])
# Builds the GoogleTest executable <component>_tests from native/tests/<component>/ and
# registers it with CTest as <component>. The component itself is linked without being named.
# NAME: a further executable of the component's tests, <component>_<name>_tests, registered as
# <component>_<name>. WEBENGINE: the tests run a real Qt WebEngine, so they get a widget
# application prepared for Chromium and run under Xvfb, one such executable at a time (parallel
# xvfb-run calls can pick the same display). OWN_MAIN: one of the sources has the main, in place of
# the common one (or the WebEngine one). PAGE: the folder is copied beside the executable as its
# "gui" folder, and the executable gets a folder of its own, so that no other test's page lies
# beside it. PROGRAMS: targets the tests start, built first. DEFINITIONS: compile definitions of the
# executable, such as the paths of those programs.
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
  cmake_parse_arguments(ARG "WEBENGINE;OWN_MAIN" "PAGE"
                        "SOURCES;DEPENDS;PLATFORM;LIBRARIES;LABELS;PROGRAMS;DEFINITIONS" ${ARGN})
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
  if(ARG_WEBENGINE)
    add_test(NAME ${test_name}
      COMMAND ${ZEL_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}> --gtest_color=no)
    # Chromium keeps allocations until the process ends, some with stacks that the leak checker
    # cannot attribute: address runs check these executables without the leak checker.
    set_tests_properties(${test_name} PROPERTIES LABELS "webengine;${ARG_LABELS}" TIMEOUT 600
      RESOURCE_LOCK xvfb ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  else()
    add_test(NAME ${test_name} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${test_name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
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

# zel_benchmark(<name> SOURCES ... [DEPENDS ...] [LIBRARIES ...] [DISPLAY])
# Builds a benchmark program. With the tests, CTest runs it once as <name>_bench in its short form
# (ZEL_BENCH_SHORT=1, label bench_smoke: one round, small sizes), which fails when the benchmark
# cannot run and never on its timing, with its home folders in the build tree. DISPLAY: it needs
# one, so it runs under Xvfb, one such test at a time.
function(zel_benchmark name)
  if(NOT ZEL_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;DEPENDS;PLATFORM;LIBRARIES" ${ARGN})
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
  set_tests_properties(${target} PROPERTIES LABELS bench_smoke TIMEOUT 300)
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
