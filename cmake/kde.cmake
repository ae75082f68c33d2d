# Dolphin's thumbnails (included from cmake/linux.cmake): the KIO thumbnail plugin needs KDE
# Frameworks 5 and so Qt 5, which cannot be found in this tree beside the window's Qt 6. Its own
# build tree (shell/kde) is configured and built with this one's compiler settings whenever KIO's
# development files are installed, and its plugin installed as the component "kde", which the
# package ombrix-kde carries.
find_file(OMBRIX_KF5KIO_CONFIG KF5KIOConfig.cmake
          PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake /usr/lib/cmake
          PATH_SUFFIXES KF5KIO NO_DEFAULT_PATH)
set(OMBRIX_KDE_PLUGIN AUTO CACHE STRING
    "Build Dolphin's thumbnail plugin: ON, OFF, or AUTO (when libkf5kio-dev is installed)")
if(OMBRIX_KDE_PLUGIN STREQUAL "AUTO")
  if(NOT OMBRIX_KF5KIO_CONFIG)
    return()
  endif()
elseif(NOT OMBRIX_KDE_PLUGIN)
  return()
endif()

include(ExternalProject)
set(OMBRIX_KDE_BINARY_DIR ${CMAKE_BINARY_DIR}/kde)
set(OMBRIX_KDE_PLUGIN_FILE ${OMBRIX_KDE_BINARY_DIR}/plugins/kf5/thumbcreator/ombrixthumbnail.so)
ExternalProject_Add(ombrix_kde
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/shell/kde
  BINARY_DIR ${OMBRIX_KDE_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DOMBRIX_WERROR=${OMBRIX_WERROR}
             -DOMBRIX_BUILD_TESTS=${OMBRIX_BUILD_TESTS}
             -DOMBRIX_VERSION=${PROJECT_VERSION}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${OMBRIX_KDE_PLUGIN_FILE})

# Where Qt 5 looks for plugins under this prefix (on Debian with /usr: /usr/lib/<arch>/qt5/plugins).
install(FILES ${OMBRIX_KDE_PLUGIN_FILE}
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/qt5/plugins/kf5/thumbcreator COMPONENT kde)
# Stripped as install(TARGETS) strips this tree's own programs (cmake --install --strip, CPack).
set(kde_installed_plugin
    "${CMAKE_INSTALL_LIBDIR}/qt5/plugins/kf5/thumbcreator/ombrixthumbnail.so")
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${kde_installed_plugin}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT kde)

if(OMBRIX_BUILD_TESTS)
  # Loaded as KIO's thumbnail worker loads it, from a plugin folder, and drawn against
  # ombrix-thumbnailer's own pictures.
  add_test(NAME KdeThumbnailPluginTest COMMAND ${OMBRIX_KDE_BINARY_DIR}/ombrix_kde_tests)
  set_tests_properties(KdeThumbnailPluginTest PROPERTIES TIMEOUT 120 ENVIRONMENT
    "QT_PLUGIN_PATH=${OMBRIX_KDE_BINARY_DIR}/plugins;QT_QPA_PLATFORM=offscreen;OMBRIX_THUMBNAILER=$<TARGET_FILE:ombrix-thumbnailer>")
endif()
