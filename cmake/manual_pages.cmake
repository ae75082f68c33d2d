# Manual pages made from the programs' own --help and --version when the build runs, so that they
# always say what the programs do; what --help does not tell (exit status, files, examples) comes
# from packaging/man/PROGRAM.h2m. Installed compressed, as Debian wants them.
find_program(OMBRIX_HELP2MAN help2man REQUIRED)
set(OMBRIX_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${OMBRIX_MAN_DIR})

set(OMBRIX_MANUAL_PAGES)
function(ombrix_manual_page program description)
  set(include ${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m)
  set(page ${OMBRIX_MAN_DIR}/${program}.1)
  add_custom_command(
    OUTPUT ${page} ${page}.gz
    COMMAND ${OMBRIX_HELP2MAN} --no-info --section=1 --manual=User\ Commands --source=Ombrix\ ${PROJECT_VERSION}
            --name=${description} --include=${include} --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9 -n -f -k ${page}
    DEPENDS ${program} ${include}
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  set(OMBRIX_MANUAL_PAGES ${OMBRIX_MANUAL_PAGES} ${page}.gz PARENT_SCOPE)
endfunction()

ombrix_manual_page(ombrix "write the preview pictures of Carvex relief files as grey BMP files")
ombrix_manual_page(ombrix-convert
                   "write the preview pictures of Carvex relief files as grey BMP files")
ombrix_manual_page(ombrix-catalogue "write a printable PDF catalogue of Carvex relief files")
ombrix_manual_page(ombrix-thumbnailer "draw a Carvex relief file's preview as a PNG thumbnail")
add_custom_target(manual_pages ALL DEPENDS ${OMBRIX_MANUAL_PAGES})
install(FILES ${OMBRIX_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
