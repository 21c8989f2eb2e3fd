# Every package the two programs and their tests use is found here, so that a missing one
# fails at configure time.

find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS
  Core Gui Widgets Network WebEngineWidgets WebChannel RemoteObjects Gamepad Sql DBus)
find_package(Poco 1.11 REQUIRED COMPONENTS
  Foundation Util JSON Data DataSQLite Zip Net NetSSL Crypto)
find_package(fmt 9 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# SDL's game controllers read the Sony pads. The pad layer loads SDL when the pads are first set
# up, so it takes only SDL's headers; its tests link SDL itself.
find_package(SDL2 REQUIRED)
add_library(zel_sdl2_headers INTERFACE)
target_include_directories(zel_sdl2_headers INTERFACE $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
# A started program's window is brought to the front through the X display.
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(qrcodegencpp REQUIRED IMPORTED_TARGET qrcodegencpp)

# The Qt SQL driver for SQLite is a plugin: check that it is installed.
get_target_property(ZEL_QT_CORE_LOCATION Qt5::Core LOCATION)
get_filename_component(ZEL_QT_LIBRARY_DIR "${ZEL_QT_CORE_LOCATION}" DIRECTORY)
find_file(ZEL_QT_SQLITE_PLUGIN libqsqlite.so
  PATHS "${ZEL_QT_LIBRARY_DIR}/qt5/plugins/sqldrivers" NO_DEFAULT_PATH REQUIRED)

# libbacktrace ships with GCC; it names the source file and line of stack frames.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE ZEL_LIBBACKTRACE_PATH OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${ZEL_LIBBACKTRACE_PATH}" AND EXISTS "${ZEL_LIBBACKTRACE_PATH}")
  add_library(zel_libbacktrace STATIC IMPORTED)
  set_target_properties(zel_libbacktrace PROPERTIES IMPORTED_LOCATION "${ZEL_LIBBACKTRACE_PATH}")
  set(ZEL_HAVE_LIBBACKTRACE ON)
else()
  set(ZEL_HAVE_LIBBACKTRACE OFF)
  message(STATUS "libbacktrace not found: stack traces will name symbols without source lines")
endif()

if(ZEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  find_program(ZEL_XVFB_RUN xvfb-run REQUIRED)
endif()
if(ZEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
