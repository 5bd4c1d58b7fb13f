# Desktop integration and the Debian package.

# One id names the desktop entry, the AppStream component and the theme icon, so that menus,
# software centres and icon themes find each other's files.
set(KLW_APP_ID example.klangwaage.Klangwaage)

install(FILES ${PROJECT_SOURCE_DIR}/data/${KLW_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${KLW_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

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
