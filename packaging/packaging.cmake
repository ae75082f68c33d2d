# The packages people install, built by scripts/package through CPack. Included only when the
# build is not for Windows; the Windows installer and zip get their own part beside this one.

set(CPACK_PACKAGE_NAME ombrix)
set(CPACK_PACKAGE_VENDOR "${OMBRIX_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${OMBRIX_PUBLISHER} <maintainers@users.noreply.c-seed-0a5b4a3f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "previews of Carvex relief files as grey bitmaps")
set(CPACK_PACKAGE_DESCRIPTION
    "Ombrix writes the 120 x 120 preview picture stored in a Carvex relief file\n"
    "as an 8-bit grey BMP file, one relief at a time or a whole list, from a\n"
    "window (ombrix) or the command line (ombrix-convert). It also draws relief\n"
    "thumbnails for file managers that read thumbnailer entries (Nautilus,\n"
    "Thunar, Nemo, Caja, PCManFM), and prints a library's previews as a PDF\n"
    "catalogue (ombrix-catalogue).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

# The thumbnailer entry is written by an install script that names the program by the prefix it
# is installed under: installing into the package's staging folder through DESTDIR keeps that
# prefix /usr, so the entry names /usr/bin/ombrix-thumbnailer, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # ombrix_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The MIME and icon caches and the desktop database are refreshed by the triggers of the packages
# that own them; the package only has to put its files in their folders.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme")

# What Debian asks of every package: the copyright and the changelog (the manual pages are
# installed with the programs).
set(packaging_doc ${CMAKE_CURRENT_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${packaging_doc})
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${packaging_doc}/changelog @ONLY)
add_custom_command(
  OUTPUT ${packaging_doc}/changelog.gz
  COMMAND gzip -9 -n -c ${packaging_doc}/changelog > ${packaging_doc}/changelog.gz
  DEPENDS ${packaging_doc}/changelog)
add_custom_target(packaging_doc ALL DEPENDS ${packaging_doc}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ombrix)
# Why one program is static, for Debian's package checks.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ombrix)

# Dolphin's thumbnails come in a package of their own, so that Ombrix itself pulls in no KDE
# library: ombrix-kde carries the KIO plugin (the install component "kde") and needs Ombrix for
# the relief MIME type.
if(TARGET ombrix_kde)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified kde)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ombrix)
  set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_KDE_PACKAGE_NAME ombrix-kde)
  set(CPACK_DEBIAN_KDE_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_KDE_PACKAGE_DEPENDS "ombrix (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_KDE_PACKAGE_RECOMMENDS "kio-extras")
  # Each package's summary is the one above; what follows it is the package's own.
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_KDE_DESCRIPTION
      "Relief thumbnails in Dolphin: the KIO thumbnail plugin that lets Dolphin\n"
      "and other KDE programs show the preview picture of a Carvex relief file\n"
      "as its icon, drawn as Ombrix draws it.")
  string(JOIN "" CPACK_DEBIAN_KDE_DESCRIPTION ${CPACK_DEBIAN_KDE_DESCRIPTION})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ombrix-kde COMPONENT kde)
endif()

include(CPack)
