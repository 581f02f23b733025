# The Debian package of the program (scripts/package runs cpack): the files of
# app/install.cmake under /usr. Its library dependencies come from what the
# binaries link (dpkg-shlibdeps); the QML modules, which no binary links, from
# what the program's QML imports (cmake/PackageDepends.cmake, at packaging time).
include(GNUInstallDirs)

set(PELLARY_PACKAGE_MAINTAINER "Pellary developers <pellary@norvik.invalid>")
set(PELLARY_PACKAGE_RELEASE 1)
set(PELLARY_PACKAGE_VERSION ${PROJECT_VERSION}-${PELLARY_PACKAGE_RELEASE})

# What Debian asks of every package: the copyright and the changelog.
set(pellary_package_docs ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${PROJECT_SOURCE_DIR}/app/debian/changelog.in ${pellary_package_docs}/changelog.Debian @ONLY)
# gzip -n: no time stamp, so that the same sources give the same package.
execute_process(COMMAND gzip -9 -n -c ${pellary_package_docs}/changelog.Debian
                OUTPUT_FILE ${pellary_package_docs}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_SOURCE_DIR}/app/debian/copyright ${pellary_package_docs}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pellary)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Norvik)
set(CPACK_PACKAGE_CONTACT "${PELLARY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PELLARY_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLARY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageShlibs.cmake)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# CPack indents the lines after the first, the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "encrypted clipboard history for the desktop
Pellary keeps an encrypted history of what you copy on the Linux desktop.
It records each copy, recognises its kind (text, rich text, link, image,
file, colour, code), stores it encrypted with a key kept in the desktop
keyring, and removes entries as their lifetime runs out. A search panel
opens over the history with a keyboard shortcut; the history can be synced
end-to-end encrypted through a CouchDB-protocol server.")
# Read by cmake/PackageDepends.cmake when cpack runs.
# Where the QML modules of the Qt the program was built with are.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
set(CPACK_PELLARY_QML_SOURCES ${PROJECT_SOURCE_DIR}/ui ${PROJECT_SOURCE_DIR}/app)
set(CPACK_PELLARY_QT_QML_DIR "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake)
include(CPack)
