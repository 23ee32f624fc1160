# A Debian package of the installed files: `cpack -G DEB` in the build folder
# (scripts/package.sh). Depends comes from dpkg-shlibdeps; the try-out web
# space only recommends what it runs.
set(VEL_PACKAGE_MAINTAINER "VelCounter developers <velcounter@example.org>"
    CACHE STRING "Maintainer field and changelog signature of the Debian package")
set(VEL_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velcounter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design a web access counter and install it over FTP")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VEL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The try-out scripts start with #!/usr/bin/python3; Qt's Japanese texts
# make its standard dialogs speak Japanese; the preview shows the counter
# in IPAPGothic, of the same metrics as the Windows face the layouts name.
# QtKeychain loads libsecret only when it runs, so dpkg-shlibdeps cannot see
# it; the keyring itself is the desktop's (GNOME Keyring or KWallet).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, qt6-translations-l10n, fonts-ipafont-gothic, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "php-cli, python3-pyftpdlib, gnome-keyring | kwalletmanager")
# CPack indents the text and marks the empty line as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VelCounter is a desktop tool with a Japanese interface for the owner of a
small web site. It designs an access counter (two layouts, fourteen colours,
a live preview), sets its starting figures and installs it on rented web
space over FTP. The counter is a PHP page the tool generates.

velcounter --tryout starts it together with a try-out web space on this
machine (FTP and PHP on loopback ports), which needs php-cli and
python3-pyftpdlib.")

# Debian wants a copyright file, a compressed changelog and a manual page.
set(_vel_docdir ${CMAKE_INSTALL_DATADIR}/doc/velcounter)
string(TIMESTAMP VEL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
foreach(_vel_file ${PROJECT_BINARY_DIR}/packaging/changelog.Debian ${PROJECT_SOURCE_DIR}/packaging/velcounter.1)
    get_filename_component(_vel_name ${_vel_file} NAME)
    execute_process(COMMAND gzip -9 -n -c ${_vel_file} OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${_vel_name}.gz
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${_vel_docdir})
install(FILES ${PROJECT_BINARY_DIR}/packaging/velcounter.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(CPack)
