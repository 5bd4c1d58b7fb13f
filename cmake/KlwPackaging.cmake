# Desktop integration, the manual pages, the licence and changelog, and the Debian package.

# One id names the desktop entry, the AppStream component and the theme icon, so that menus,
# software centres and icon themes find each other's files.
set(KLW_APP_ID example.klangwaage.Klangwaage)
set(KLW_HOMEPAGE https://klangwaage.example/)
set(KLW_CONTACT "Klangwaage-Team <team@klangwaage.example>")
# The window's texts are laid out for the metrics of Liberation Sans, the face the window takes
# where the classic dialog face is missing. Debian keeps fonts in font packages, so the package
# depends on this one instead of carrying a copy of the face.
set(KLW_FONT_PACKAGE fonts-liberation)
# Qt's own texts (tooltips, menus, standard buttons) take fontconfig's sans-serif face, which is
# Liberation Mono where fonts-liberation is the only font; Debian's default sans face keeps them
# proportional.
set(KLW_SANS_PACKAGE fonts-dejavu-core)

set(KLW_GENERATED ${CMAKE_BINARY_DIR}/data)
set(KLW_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/klangwaage)

install(FILES ${PROJECT_SOURCE_DIR}/data/${KLW_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The screenshot's size, as the metainfo declares it: from its PNG header, the width and height
# as 32-bit big-endian numbers at bytes 16 to 23 (W3C PNG, section 11.2.2).
file(READ ${PROJECT_SOURCE_DIR}/data/screenshot.png header OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING ${header} 0 8 width)
string(SUBSTRING ${header} 8 8 height)
math(EXPR KLW_SCREENSHOT_WIDTH "0x${width}")
math(EXPR KLW_SCREENSHOT_HEIGHT "0x${height}")
configure_file(${PROJECT_SOURCE_DIR}/data/${KLW_APP_ID}.metainfo.xml.in
    ${KLW_GENERATED}/${KLW_APP_ID}.metainfo.xml @ONLY)
install(FILES ${KLW_GENERATED}/${KLW_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The copyright file in Debian's machine-readable format, with the licence text of LICENSE
# as its stand-alone License paragraph: indented by one blank, empty lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
set(KLW_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " KLW_LICENSE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/data/copyright.in ${KLW_GENERATED}/copyright @ONLY)
install(FILES ${KLW_GENERATED}/copyright DESTINATION ${KLW_DOC_DIR})

# The changelog and the manual pages are compressed as Debian's tools do it: maximal
# compression, without the file's name and time, so that every build gives the same bytes.
find_program(GZIP gzip REQUIRED)
configure_file(${KLW_CHANGELOG} ${KLW_GENERATED}/changelog COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/man/klangwaage.1.in ${KLW_GENERATED}/man/klangwaage.1
    @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/man/de/klangwaage.1.in
    ${KLW_GENERATED}/man/de/klangwaage.1 @ONLY)
set(compressed)
foreach(file IN ITEMS changelog man/klangwaage.1 man/de/klangwaage.1)
    add_custom_command(OUTPUT ${KLW_GENERATED}/${file}.gz
        COMMAND ${GZIP} -9nkf ${KLW_GENERATED}/${file}
        DEPENDS ${KLW_GENERATED}/${file}
        VERBATIM)
    list(APPEND compressed ${KLW_GENERATED}/${file}.gz)
endforeach()
add_custom_target(klw_compressed_docs ALL DEPENDS ${compressed})
install(FILES ${KLW_GENERATED}/changelog.gz DESTINATION ${KLW_DOC_DIR})
install(FILES ${KLW_GENERATED}/man/klangwaage.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KLW_GENERATED}/man/de/klangwaage.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klangwaage)
set(CPACK_PACKAGE_VENDOR Klangwaage)
set(CPACK_PACKAGE_CONTACT ${KLW_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "adds up the playing time of the sound files in a folder")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/data/package-description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KLW_HOMEPAGE})
# The libraries are found by dpkg-shlibdeps and added to these.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KLW_FONT_PACKAGE}, ${KLW_SANS_PACKAGE}")
# Open the files and the maker's address: gio keeps a file name's bytes where xdg-open may not,
# xdg-open serves where gio is missing; without either those clicks do nothing. Qt's own texts
# (standard buttons, a scroll bar's menu) are German only with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, xdg-utils, qt6-translations-l10n")
include(CPack)
