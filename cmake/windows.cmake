# The Windows side of the build (included from the top-level CMakeLists.txt when cross-building
# with cmake/mingw-w64-x86_64.cmake). Windows programs and their resources are added here.

# Every Windows source, ours and the tests', speaks UTF-16 to the system, and Windows 7 is the
# oldest system its programs start on (newer services are looked up when they run).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

target_sources(ombrix_core PRIVATE platform/file_services_win32.cpp platform/wide_text_win32.cpp)
target_link_libraries(ombrix_core PUBLIC shell32 user32)  # CommandLineToArgvW, MessageBoxW

# Every Windows file carries the one version and publisher: resources/win32/version.rc, included
# by each file's own resource script.
enable_language(RC)
set(OMBRIX_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
configure_file(resources/win32/version.h.in ${OMBRIX_RESOURCE_DIR}/ombrix_version.h @ONLY)
target_sources(ombrix-convert PRIVATE resources/win32/ombrix_convert.rc)
target_include_directories(ombrix-convert PRIVATE ${OMBRIX_RESOURCE_DIR})
set_source_files_properties(resources/win32/ombrix_convert.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/win32/version.rc;${OMBRIX_RESOURCE_DIR}/ombrix_version.h")
target_sources(ombrix-catalogue PRIVATE resources/win32/ombrix_catalogue.rc)
target_include_directories(ombrix-catalogue PRIVATE ${OMBRIX_RESOURCE_DIR})
set_source_files_properties(resources/win32/ombrix_catalogue.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/win32/version.rc;${OMBRIX_RESOURCE_DIR}/ombrix_version.h")

# Explorer's thumbnails of relief files, an in-process COM server over the same pixels as the
# Linux thumbnailer, and its command that hands the selection to the window. Its exports are
# named in the .def file, undecorated.
add_library(ombrix-thumbnails SHARED
  shell/dll_main.cpp
  shell/class_factory.cpp
  shell/convert_verb.cpp
  shell/registration.cpp
  shell/thumbnail_provider.cpp
  shell/ombrix-thumbnails.def
  resources/win32/ombrix_thumbnails.rc)
set_target_properties(ombrix-thumbnails PROPERTIES PREFIX "")
target_include_directories(ombrix-thumbnails PRIVATE ${OMBRIX_RESOURCE_DIR})
set_source_files_properties(resources/win32/ombrix_thumbnails.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/win32/version.rc;${OMBRIX_RESOURCE_DIR}/ombrix_version.h")
target_link_libraries(ombrix-thumbnails
  PRIVATE ombrix_core ombrix_session ole32 shlwapi shell32 advapi32 gdi32 user32)
install(TARGETS ombrix-thumbnails RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Why a relief's thumbnail shows in Explorer or what stops it: a console program beside the DLL,
# which it loads through COM as Explorer does.
add_executable(ombrix-thumbnail-check cli/ombrix_thumbnail_check.cpp cli/thumbnail_check_win32.cpp
                                      cli/thumbnail_check_report.cpp
                                      resources/win32/ombrix_thumbnail_check.rc)
target_include_directories(ombrix-thumbnail-check PRIVATE ${OMBRIX_RESOURCE_DIR})
set_source_files_properties(resources/win32/ombrix_thumbnail_check.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/win32/version.rc;${OMBRIX_RESOURCE_DIR}/ombrix_version.h")
target_link_libraries(ombrix-thumbnail-check PRIVATE ombrix_cli ole32 shlwapi advapi32 gdi32)
install(TARGETS ombrix-thumbnail-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Programs of this build run here through Wine, each build tree with a Wine prefix of its own:
# `build-windows/wine-run PROGRAM.exe ARGUMENTS` runs one by hand. Wine's crash debugger is off,
# so that a crashing test fails instead of ending with status 0, and so is its menu builder, which
# would copy the prefix's shortcuts and icons into the Linux user's own menus.
find_program(OMBRIX_WINE wine)
if(OMBRIX_WINE)
  set(OMBRIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run @ONLY CONTENT [[#!/bin/sh
export WINEPREFIX="@OMBRIX_WINE_PREFIX@"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"
exec "@OMBRIX_WINE@" "$@"
]])
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# One window per desktop session: how a start finds the session's window and hands it files.
# Explorer's command links it too, so it needs nothing but the system and the core.
add_library(ombrix_session STATIC session/window_handover_win32.cpp)
target_include_directories(ombrix_session PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ombrix_session PUBLIC ombrix_core user32 advapi32)

# The window: written straight against Win32, one statically linked GUI program.
add_library(ombrix_ui STATIC
  ui/win32/application.cpp
  ui/win32/catalogue_dialog.cpp
  ui/win32/form_scale.cpp
  ui/win32/main_window.cpp
  ui/win32/open_dialog.cpp
  ui/win32/progress_window.cpp
  ui/win32/screen_density.cpp)
target_link_libraries(ombrix_ui PUBLIC ombrix_core ombrix_catalogue ombrix_session comctl32
                                       comdlg32 gdi32 ole32 shell32)

# Its resources: the icon is assembled from the PNG pictures when the build runs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(OMBRIX_ICON_PICTURES
  ${CMAKE_SOURCE_DIR}/resources/ombrix.png
  ${CMAKE_SOURCE_DIR}/resources/icons/48x48/ombrix.png
  ${CMAKE_SOURCE_DIR}/resources/icons/256x256/ombrix.png
  ${CMAKE_SOURCE_DIR}/resources/icons/16x16/ombrix.png
  ${CMAKE_SOURCE_DIR}/resources/icons/32x32/ombrix.png)
add_custom_command(
  OUTPUT ${OMBRIX_RESOURCE_DIR}/ombrix.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OMBRIX_RESOURCE_DIR}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/win32/make_ico.py
          ${OMBRIX_RESOURCE_DIR}/ombrix.ico ${OMBRIX_ICON_PICTURES}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/win32/make_ico.py ${OMBRIX_ICON_PICTURES}
  COMMENT "Assembling ombrix.ico")

set(OMBRIX_PICTURES resources/open.bmp resources/exit.bmp resources/open@2x.bmp
                    resources/exit@2x.bmp)
add_library(ombrix_resources OBJECT resources/win32/ombrix.rc)
target_include_directories(ombrix_resources PRIVATE ${CMAKE_SOURCE_DIR} ${OMBRIX_RESOURCE_DIR})
list(TRANSFORM OMBRIX_PICTURES PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(resources/win32/ombrix.rc PROPERTIES OBJECT_DEPENDS
  "${OMBRIX_RESOURCE_DIR}/ombrix.ico;${CMAKE_SOURCE_DIR}/resources/win32/ombrix.manifest;${CMAKE_SOURCE_DIR}/resources/win32/version.rc;${OMBRIX_PICTURES};${CMAKE_SOURCE_DIR}/ui/win32/resource_ids.h")

add_executable(ombrix WIN32 app/main_win32.cpp app/command_line.cpp
                      $<TARGET_OBJECTS:ombrix_resources>)
target_link_libraries(ombrix PRIVATE ombrix_ui ombrix_cli)
target_link_options(ombrix PRIVATE -municode)
install(TARGETS ombrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
