# Installation (`make install`, `cmake --install`) and the Debian package
# (`cpack -G DEB` in the build tree).
include(GNUInstallDirs)

if(TARGET vemochecker)
  install(TARGETS vemochecker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/src/resources/vemochecker.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS VEMO_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/src/resources/icons/vemochecker-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME vemochecker.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemochecker)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vemochecker developers <dev@vemochecker.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vemo/tavi introduction check for the local network")
set(CPACK_PACKAGE_DESCRIPTION
  "vemochecker checks, before the managed network-security service vemo/tavi is\n\
introduced, whether this network lets the service's traffic through, and tells\n\
the user in one Japanese line whether the service can be introduced.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps (Qt's X11 platform plugin
# comes with libqt6gui6); what the program needs without linking it is
# declared by hand: the Japanese fixed-pitch and proportional faces of its
# dialogs, and Qt's Wayland plugin for sessions without X11.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
