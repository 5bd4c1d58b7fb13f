# Desktop integration, the changelog, and the Debian package.

# One id names the desktop entry, the AppStream component and the theme icon, so that menus,
# software centres and icon themes find each other's files.
set(KLW_APP_ID example.klangwaage.Klangwaage)

set(KLW_GENERATED ${CMAKE_BINARY_DIR}/data)
set(KLW_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/klangwaage)

install(FILES ${PROJECT_SOURCE_DIR}/data/${KLW_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PROJECT_SOURCE_DIR}/data/${KLW_APP_ID}.metainfo.xml.in
    ${KLW_GENERATED}/${KLW_APP_ID}.metainfo.xml @ONLY)
install(FILES ${KLW_GENERATED}/${KLW_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog is compressed as Debian's tools do it: maximal compression, without the file's
# name and time, so that every build gives the same bytes.
find_program(GZIP gzip REQUIRED)
configure_file(${KLW_CHANGELOG} ${KLW_GENERATED}/changelog COPYONLY)
set(compressed)
foreach(file IN ITEMS changelog)
    add_custom_command(OUTPUT ${KLW_GENERATED}/${file}.gz
        COMMAND ${GZIP} -9nkf ${KLW_GENERATED}/${file}
        DEPENDS ${KLW_GENERATED}/${file}
        VERBATIM)
    list(APPEND compressed ${KLW_GENERATED}/${file}.gz)
endforeach()
add_custom_target(klw_compressed_docs ALL DEPENDS ${compressed})
install(FILES ${KLW_GENERATED}/changelog.gz DESTINATION ${KLW_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klangwaage)
set(CPACK_PACKAGE_VENDOR Klangwaage)
set(CPACK_PACKAGE_CONTACT "Klangwaage-Team <team@klangwaage.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "adds up the playing time of the sound files in a folder")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/data/package-description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
