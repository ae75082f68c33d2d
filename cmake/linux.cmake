# The Linux side of the build (included from the top-level CMakeLists.txt). Linux programs and
# their resources are added here.

# Cleaning up after signals, and carrying a replaced file's access control list and extended
# attributes over with the libraries file tools use.
# Linked in whole, so that a one-file run (a thumbnail) loads no more libraries for them.
find_path(OMBRIX_ACL_INCLUDE_DIR acl/libacl.h REQUIRED)
find_library(OMBRIX_ACL_LIBRARY NAMES libacl.a acl REQUIRED)
find_library(OMBRIX_ATTR_LIBRARY NAMES libattr.a attr REQUIRED)
target_include_directories(ombrix_core PRIVATE ${OMBRIX_ACL_INCLUDE_DIR})
target_link_libraries(ombrix_core PUBLIC ${OMBRIX_ACL_LIBRARY} ${OMBRIX_ATTR_LIBRARY})
# The file services, one source per concept (cmake/core_sources.cmake).
target_sources(ombrix_core PRIVATE ${OMBRIX_CORE_POSIX_SOURCES})

# The window.
find_package(Qt6 REQUIRED COMPONENTS Widgets Network)
find_package(Threads REQUIRED)
add_library(ombrix_ui STATIC
  ui/qt/application.cpp
  ui/qt/catalogue_dialog.cpp
  ui/qt/main_window.cpp
  ui/qt/open_dialog.cpp)
target_link_libraries(ombrix_ui PUBLIC ombrix_core ombrix_catalogue Qt6::Widgets Threads::Threads)
qt_add_resources(ombrix_ui pictures
  PREFIX /ombrix
  BASE resources
  FILES resources/open.bmp resources/open@2x.bmp resources/exit.bmp resources/exit@2x.bmp
        resources/ombrix.png resources/icons/16x16/ombrix.png resources/icons/32x32/ombrix.png
        resources/icons/48x48/ombrix.png resources/icons/64x64/ombrix.png
        resources/icons/128x128/ombrix.png resources/icons/256x256/ombrix.png)

# One window per desktop session: how a start finds the session's window and hands it files.
add_library(ombrix_session STATIC session/handover_message.cpp session/window_handover_linux.cpp)
target_link_libraries(ombrix_session PUBLIC ombrix_core Qt6::Network)

add_executable(ombrix app/main.cpp app/command_line.cpp)
target_link_libraries(ombrix PRIVATE ombrix_ui ombrix_session ombrix_cli)
install(TARGETS ombrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES resources/ombrix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The file managers' own menus for reliefs and folders, each running `ombrix FILES...` as "Open
# with" does: Dolphin's service menus, the shared file-manager actions (Caja, PCManFM) and Nemo's.
install(FILES resources/ombrix-servicemenu.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus RENAME ombrix.desktop)
install(FILES resources/ombrix-action.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions RENAME ombrix.desktop)
install(FILES resources/ombrix.nemo_action DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
foreach(size 16x16 32x32 48x48 64x64 128x128 256x256)
  install(FILES resources/icons/${size}/ombrix.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

# Thumbnails for file managers: the thumbnailer program, its entry and the relief MIME type.
find_package(PNG REQUIRED)
add_library(ombrix_thumbnail STATIC convert/preview_thumbnail_posix.cpp)
target_link_libraries(ombrix_thumbnail PUBLIC ombrix_core PRIVATE PNG::PNG)
add_executable(ombrix-thumbnailer cli/ombrix_thumbnailer.cpp cli/thumbnail_check_linux.cpp
                                  cli/thumbnail_check_report.cpp cli/thumbnail_cache_name.cpp)
target_link_libraries(ombrix-thumbnailer PRIVATE ombrix_thumbnail ombrix_cli)
ombrix_static_program(ombrix-thumbnailer ON)
install(TARGETS ombrix-thumbnailer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/ombrix-relief.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(CODE "
  set(OMBRIX_SOURCE_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\")
  set(OMBRIX_BINARY_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
  set(OMBRIX_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(OMBRIX_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/install_thumbnailer.cmake\")")

# Dolphin's thumbnails: a plugin of KDE's own, in a build tree of its own.
include(cmake/kde.cmake)

include(cmake/manual_pages.cmake)

# The Debian package (scripts/package).
include(packaging/packaging.cmake)
