# Installation (`make install`, `cmake --install`) and the Debian package
# (`cpack -G DEB` in the build tree).
include(GNUInstallDirs)

set(VEMO_DOC_SRC ${PROJECT_SOURCE_DIR}/doc)
set(VEMO_DOC_OUT ${CMAKE_BINARY_DIR}/doc)
set(CPACK_PACKAGE_CONTACT "vemochecker developers <dev@vemochecker.invalid>")

# The newest changelog entry and the manual page's header name the version
# this build makes; a release that forgets one of them does not configure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${VEMO_DOC_SRC}/changelog ${VEMO_DOC_SRC}/vemochecker.1
  ${VEMO_DOC_SRC}/copyright.in ${VEMO_DOC_SRC}/vemochecker.metainfo.xml.in)
file(STRINGS ${VEMO_DOC_SRC}/changelog entry LIMIT_COUNT 1)
if(NOT entry MATCHES "^vemochecker \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog does not start with version ${PROJECT_VERSION}: ${entry}")
endif()
file(STRINGS ${VEMO_DOC_SRC}/vemochecker.1 header REGEX "^\\.TH ")
if(NOT header MATCHES "\"vemochecker ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "doc/vemochecker.1 is not for version ${PROJECT_VERSION}: ${header}")
endif()
# The release date for the metainfo: the newest entry's trailer line.
file(STRINGS ${VEMO_DOC_SRC}/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "doc/changelog: no date in '${trailer}'")
endif()
set(day ${CMAKE_MATCH_1})
set(month_name ${CMAKE_MATCH_2})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month_name} month)
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" month "${month}")
string(REGEX REPLACE "^([0-9])$" "0\\1" day "${day}")
set(VEMO_RELEASE_DATE "${year}-${month}-${day}")

# The manual page and the changelog, compressed; the manual page checked.
add_custom_command(OUTPUT ${VEMO_DOC_OUT}/vemochecker.1.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${VEMO_DOC_SRC}/vemochecker.1
          -DOUT=${VEMO_DOC_OUT}/vemochecker.1.gz -DMANPAGE=ON
          -P ${PROJECT_SOURCE_DIR}/cmake/doc-file.cmake
  DEPENDS ${VEMO_DOC_SRC}/vemochecker.1 ${PROJECT_SOURCE_DIR}/cmake/doc-file.cmake
  COMMENT "Checking and compressing the manual page")
add_custom_command(OUTPUT ${VEMO_DOC_OUT}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${VEMO_DOC_SRC}/changelog -DOUT=${VEMO_DOC_OUT}/changelog.gz
          -P ${PROJECT_SOURCE_DIR}/cmake/doc-file.cmake
  DEPENDS ${VEMO_DOC_SRC}/changelog ${PROJECT_SOURCE_DIR}/cmake/doc-file.cmake)
add_custom_target(vemo_doc_files ALL
  DEPENDS ${VEMO_DOC_OUT}/vemochecker.1.gz ${VEMO_DOC_OUT}/changelog.gz)

# The copyright file carries the program's terms of use: the text the
# consent dialog shows, up to its list of third-party licences.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/resources/terms_ja.txt terms_lines ENCODING UTF-8)
set(VEMO_TERMS_LICENSE "")
set(pending "")
foreach(line IN LISTS terms_lines)
  if(line MATCHES "^-----")
    break()
  endif()
  string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
  if(line STREQUAL "")
    string(APPEND pending " .\n")
  else()
    string(APPEND VEMO_TERMS_LICENSE "${pending} ${line}\n")
    set(pending "")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" VEMO_TERMS_LICENSE "${VEMO_TERMS_LICENSE}")
configure_file(${VEMO_DOC_SRC}/copyright.in ${VEMO_DOC_OUT}/copyright @ONLY)

# AppStream wants a reverse domain name: the maker's site, the first host
# the program resolves (www.vemo-corp.example gives example.vemo_corp).
string(REGEX REPLACE "^www\\." "" domain "${VEMO_HOST_CORP}")
string(REPLACE "-" "_" domain "${domain}")
string(REPLACE "." ";" parts "${domain}")
list(REVERSE parts)
list(JOIN parts "." domain)
set(VEMO_APPSTREAM_ID "${domain}.vemochecker")
set(VEMO_METAINFO ${VEMO_DOC_OUT}/${VEMO_APPSTREAM_ID}.metainfo.xml)
configure_file(${VEMO_DOC_SRC}/vemochecker.metainfo.xml.in ${VEMO_METAINFO} @ONLY)

if(TARGET vemochecker)
  install(TARGETS vemochecker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The window module, not executable itself (Debian's rule for shared
  # objects), where the program looks for it (program/window_loader.cpp).
  install(TARGETS vemochecker_window LIBRARY DESTINATION ${VEMO_WINDOW_MODULE_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # A stripped install (the package) also drops the compilers' identification
  # strings, as Debian's dh_strip does.
  foreach(file ${CMAKE_INSTALL_BINDIR}/vemochecker
               ${VEMO_WINDOW_MODULE_DIR}/${VEMO_WINDOW_MODULE_FILE})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endforeach()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/src/resources/vemochecker.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS VEMO_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/src/resources/icons/vemochecker-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME vemochecker.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/src/resources/icons/vemochecker.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VEMO_DOC_OUT}/vemochecker.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VEMO_DOC_OUT}/copyright ${VEMO_DOC_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${VEMO_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The overrides answer lintian's spelling check of binaries, which Debian
# 12's lintian (2.116) runs over the program's log texts; Debian 13's (2.122)
# no longer reports them there, and would call each override unused.
set(VEMO_DEBIAN_RELEASE "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release VEMO_OS_VERSION REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+).*" "\\1" VEMO_DEBIAN_RELEASE "${VEMO_OS_VERSION}")
endif()
if(VEMO_DEBIAN_RELEASE AND VEMO_DEBIAN_RELEASE LESS_EQUAL 12)
  install(FILES ${VEMO_DOC_SRC}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME vemochecker)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemochecker)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
# The control files get the modes dpkg expects (lintian checks them).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared libraries come from dpkg-shlibdeps (Qt's X11 platform plugin
# comes with libqt6gui6); what the program needs without linking it is
# declared by hand: the Japanese fixed-pitch and proportional faces of its
# dialogs, Qt's Japanese texts, Qt's Wayland plugin for sessions without
# X11, the HTTP client's libraries, which it opens by SONAME at its first
# request (libcurl.so.4, libproxy.so.1), and OpenSSL's libssl.so.3, which
# the HTTPS check opens. libcurl 7.85 is the first with
# CURLOPT_PROTOCOLS_STR; libproxy's version is its shlibs file's, libssl3's
# the one its symbols file gives for the functions the check calls.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package is made on the release it is for, and names that release's
# packages: Debian 13 renamed the libraries for 64-bit time (libcurl4t64,
# libssl3t64; each provides the old name, which Debian 12 still has).
function(vemo_installed_package out)
  foreach(name IN LISTS ARGN)
    execute_process(COMMAND dpkg-query -W -f=\${Status} ${name}
      OUTPUT_VARIABLE status ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND status MATCHES "install ok installed")
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  list(GET ARGN -1 last)
  set(${out} ${last} PARENT_SCOPE)
endfunction()
vemo_installed_package(VEMO_CURL_PACKAGE libcurl4t64 libcurl4)
vemo_installed_package(VEMO_SSL_PACKAGE libssl3t64 libssl3)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-ipafont-gothic, qt6-translations-l10n, ${VEMO_CURL_PACKAGE} (>= 7.85.0), libproxy1v5 (>= 0.4.18), ${VEMO_SSL_PACKAGE} (>= 3.0.0)")
if(VEMO_LIBPROXY_VERSION VERSION_LESS 0.5)
  # libproxy 0.4 alone reads only the proxy variables: its plugins read
  # GNOME's settings (GSettings), KDE's (kioslaverc, through kreadconfig5)
  # and run PAC scripts, from a URL or found by WPAD (JavaScriptCore).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, libproxy1-plugin-gsettings, libproxy1-plugin-kconfig, libproxy1-plugin-webkit, libkf5config-bin")
else()
  # libproxy 0.5 reads KDE's kioslaverc itself and runs PAC scripts with
  # duktape; GNOME's settings need their schemas, which every GNOME desktop
  # has (its plugin packages are empty there).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, gsettings-desktop-schemas")
endif()
include(CPack)
