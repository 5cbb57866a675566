# The Debian package: `cpack` in the build tree (scripts/package.sh) packs
# what `cmake --install` installs, under /usr, with the dependencies that
# dpkg-shlibdeps reads off the program's shared libraries.
set(KORVEL_PACKAGE_MAINTAINER "Korvel developers <korvel@tessaly.com>" CACHE STRING
    "Maintainer field of the Debian package")

# A package is for the Debian release it was built on (its libraries' names
# differ between releases), and its version says which: 0.1.0~deb12u1 for
# Debian 12, 0.1.0~deb13u1 for 13, as Debian names builds for a stable release.
# Each sorts before the plain version, and 12's before 13's, so an upgrade of
# the system upgrades the package too.
set(os_release_id "")
set(os_release_codename "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release os_release_lines REGEX "^(VERSION_ID|VERSION_CODENAME)=")
  foreach(line IN LISTS os_release_lines)
    if(line MATCHES "^VERSION_ID=\"?([0-9]+)")
      set(os_release_id "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^VERSION_CODENAME=\"?([a-z]+)")
      set(os_release_codename "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
set(KORVEL_DEBIAN_RELEASE "${os_release_id}" CACHE STRING
    "Debian release the package is built for (its version's ~debNu1 suffix; empty for none)")
set(KORVEL_DEBIAN_SUITE "${os_release_codename}" CACHE STRING
    "Debian suite named in the package's changelog entry for that release")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
if(KORVEL_DEBIAN_RELEASE)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}~deb${KORVEL_DEBIAN_RELEASE}u1")
else()
  set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
endif()
set(CPACK_KORVEL_DEBIAN_RELEASE "${KORVEL_DEBIAN_RELEASE}")
set(CPACK_KORVEL_DEBIAN_SUITE "${KORVEL_DEBIAN_SUITE}")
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
