# The Windows side of the build (included from the top-level CMakeLists.txt when cross-building
# with cmake/mingw-w64-x86_64.cmake). Windows programs and their resources are added here.

# The core speaks UTF-16 to the system throughout. Its users choose their own settings.
target_compile_definitions(ombrix_core PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_sources(ombrix_core PRIVATE platform/wide_text_win32.cpp)
target_link_libraries(ombrix_core PUBLIC shell32)  # CommandLineToArgvW

# Explorer's thumbnails of relief files: an in-process COM server over the same pixels as the
# Linux thumbnailer. Its exports are named in the .def file, undecorated.
add_library(ombrix-thumbnails SHARED
  shell/dll_main.cpp
  shell/class_factory.cpp
  shell/registration.cpp
  shell/thumbnail_provider.cpp
  shell/ombrix-thumbnails.def)
set_target_properties(ombrix-thumbnails PROPERTIES PREFIX "")
target_link_libraries(ombrix-thumbnails PRIVATE ombrix_core ole32 shlwapi shell32 advapi32 gdi32)
install(TARGETS ombrix-thumbnails RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
