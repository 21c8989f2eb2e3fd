# Warnings, ccache and sanitizers for every target of the tree.

find_program(ZEL_CCACHE ccache)
if(ZEL_CCACHE)
  # The sloppiness lets ccache cache objects that are built with a precompiled header.
  set(ZEL_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${ZEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${ZEL_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZEL_COMPILER_LAUNCHER})
  if(ZEL_USE_PCH)
    add_compile_options(-fpch-preprocess)
  endif()
endif()

# mold links the hundred programs of a build, most of them on Qt WebEngine, many times faster than ld.
find_program(ZEL_MOLD mold)
if(ZEL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Line tables give traces and stack traces their functions, files and lines; full debug information,
# for a debugger's view of locals, more than doubles the compile time of a source. Developers who
# want it configure with -DZEL_FULL_DEBUG_INFO=ON.
if(NOT ZEL_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string concatenation at -O2 as out of bounds (GCC bug 105329).
  add_compile_options(-Wno-array-bounds -Wno-restrict -Wno-stringop-overflow)
endif()
if(ZEL_WERROR)
  add_compile_options(-Werror)
endif()

if(ZEL_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZEL_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZEL_SANITIZER STREQUAL "")
  message(FATAL_ERROR "Unknown ZEL_SANITIZER '${ZEL_SANITIZER}': use address or thread")
endif()
# Sanitizer builds check, as debug builds do, that main-thread-only calls are made on the UI thread.
if(NOT ZEL_SANITIZER STREQUAL "")
  add_compile_definitions(ZEL_UI_THREAD_CHECKS)
endif()
