# The Debian package: `cpack` in the build tree (scripts/package.sh) packs
# what `cmake --install` installs, under /usr, with the dependencies that
# dpkg-shlibdeps reads off the program's shared libraries.
set(KORVEL_PACKAGE_MAINTAINER "Korvel developers <korvel@tessaly.com>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${KORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessaly.com/korvel/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native desktop shell for the campus web app")
# The long description, after the summary line (cpack indents it).
set(CPACK_PACKAGE_DESCRIPTION
    "Korvel opens the bundled campus web app in its own window and answers the
page's calls with native services: a persistent cookie store, HTTP requests
relayed to the campus systems, account slots in the desktop keyring,
calendar events, sharing and downloads.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Account slots live in a Secret Service, the window's size in a settings
# backend (without one GLib keeps it in memory only); the page is in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring, dconf-gsettings-backend | gsettings-backend, fonts-noto-cjk | fonts-wqy-microhei")

# Adds what a Debian package carries besides the install (its copyright,
# changelog and lintian overrides), compresses the manual page and strips
# the program.
set(CPACK_KORVEL_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake")

# The changelog's latest entry is this version, or the package would say otherwise.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/changelog" changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^korvel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${changelog_top}', not version ${PROJECT_VERSION}")
endif()

include(CPack)
