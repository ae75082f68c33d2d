# The Windows side of the build (included from the top-level CMakeLists.txt when cross-building
# with cmake/mingw-w64-x86_64.cmake). Windows programs and their resources are added here.

# Windows 7 and later API (ReplaceFileW, GetFileSizeEx, SetFilePointerEx), UTF-16 throughout.
target_compile_definitions(ombrix_core PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                              _WIN32_WINNT=0x0601)
target_sources(ombrix_core PRIVATE platform/wide_text_win32.cpp)
target_link_libraries(ombrix_core PUBLIC shell32)  # CommandLineToArgvW

# Programs of this build run here through Wine, each build tree with a Wine prefix of its own:
# `build-windows/wine-run PROGRAM.exe ARGUMENTS` runs one by hand. Wine's crash debugger is off,
# so that a crashing test fails instead of ending with status 0.
find_program(OMBRIX_WINE wine)
if(OMBRIX_WINE)
  set(OMBRIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run @ONLY CONTENT [[#!/bin/sh
export WINEPREFIX="@OMBRIX_WINE_PREFIX@"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
exec "@OMBRIX_WINE@" "$@"
]])
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
