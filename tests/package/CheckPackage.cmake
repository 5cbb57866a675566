# Packs the build tree with scripts/package.sh, checks the package with
# lintian, unpacks it into a fresh root and runs the program from there
# against the bundle it carries. Needs a display (the tests' Xvfb).
# Run with -D SOURCE_DIR=... -D BUILD_DIR=... -D WORK=...
foreach(var SOURCE_DIR BUILD_DIR WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${SOURCE_DIR}/scripts/package.sh" --build-dir "${BUILD_DIR}"
                        --output "${WORK}" --no-lintian
                RESULT_VARIABLE result OUTPUT_VARIABLE printed ERROR_VARIABLE log TIMEOUT 600)
string(STRIP "${printed}" deb)
# The version says the Debian release it is for: this one.
file(STRINGS /etc/os-release release REGEX "^VERSION_ID=")
string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+).*" "\\1" release "${release}")
if(NOT result EQUAL 0 OR NOT deb MATCHES "/korvel_[0-9.]+~deb${release}u1_[a-z0-9]+\\.deb$"
   OR NOT EXISTS "${deb}")
  message(FATAL_ERROR "scripts/package.sh failed (${result}): ${printed}\n${log}")
endif()

# Errors fail; whatever else lintian says is shown.
execute_process(COMMAND lintian --display-info --fail-on error "${deb}"
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report TIMEOUT 300)
message(STATUS "lintian (${result}):\n${report}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors in ${deb}")
endif()

# The dependencies come from the program's shared libraries.
execute_process(COMMAND dpkg-deb --field "${deb}" Depends OUTPUT_VARIABLE depends)
foreach(library libwebkitgtk-6.0 libadwaita-1 libsecret-1 libsoup-3.0 libsqlite3)
  if(NOT depends MATCHES "(^|, )${library}")
    message(FATAL_ERROR "the package does not depend on ${library}: ${depends}")
  endif()
endforeach()

set(root "${WORK}/root")
execute_process(COMMAND dpkg-deb -x "${deb}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed: ${result}")
endif()
# What `cmake --install` puts in place, under /usr, and a Debian package's own documents.
set(expected
    bin/korvel
    share/korvel/web/index.html
    share/applications/com.tessaly.korvel.desktop
    share/metainfo/com.tessaly.korvel.metainfo.xml
    share/icons/hicolor/scalable/apps/com.tessaly.korvel.svg
    share/man/man1/korvel.1.gz
    share/doc/korvel/copyright
    share/doc/korvel/changelog.gz)
foreach(file IN LISTS expected)
  if(NOT EXISTS "${root}/usr/${file}")
    message(FATAL_ERROR "the package has no /usr/${file}")
  endif()
endforeach()

set(program "${root}/usr/bin/korvel")
execute_process(COMMAND "${program}" --version RESULT_VARIABLE result OUTPUT_VARIABLE version
                ERROR_VARIABLE error TIMEOUT 60)
if(NOT result EQUAL 0 OR NOT version MATCHES "^korvel ([^\n]+)\n$")
  message(FATAL_ERROR "packaged korvel --version failed (${result}): ${version}${error}")
endif()
if(NOT deb MATCHES "/korvel_${CMAKE_MATCH_1}~deb${release}u1_")
  message(FATAL_ERROR "packaged korvel says '${version}', the package is ${deb}")
endif()

# Settings schemas are compiled by the glib trigger when the package is
# installed; here the same is done by hand.
set(environment "")
if(IS_DIRECTORY "${root}/usr/share/glib-2.0/schemas")
  execute_process(COMMAND glib-compile-schemas "${root}/usr/share/glib-2.0/schemas"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the package's settings schemas do not compile")
  endif()
  set(environment "GSETTINGS_SCHEMA_DIR=${root}/usr/share/glib-2.0/schemas")
endif()

# A screenshot run with the trace on, so that what the page asks the shell shows.
function(take_screenshot name)
  set(shot "${WORK}/${name}.png")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} KORVEL_TRACE=1 "${program}"
                          --screenshot "${shot}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "Screenshot saved to ${shot}\n")
    message(FATAL_ERROR "packaged korvel --screenshot failed (${result}): ${out}${err}")
  endif()
  # A PNG's signature, then its header chunk with the width and height.
  file(READ "${shot}" header LIMIT 24 HEX)
  if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452")
    message(FATAL_ERROR "${shot} is not a PNG: ${header}")
  endif()
  string(SUBSTRING "${header}" 32 8 width)
  string(SUBSTRING "${header}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT width EQUAL 390 OR NOT height EQUAL 844)
    message(FATAL_ERROR "${shot} is ${width}×${height}, not 390×844")
  endif()
  string(REGEX MATCHALL "korvel-trace [0-9.]+ call [^\n]*" calls "${err}")
  set(calls "${calls}" PARENT_SCOPE)
endfunction()

# The packaged page runs and talks to the shell.
take_screenshot(packaged)
if(NOT calls)
  message(FATAL_ERROR "the packaged page made no calls to the shell")
endif()
# Without the page in the unpacked root there is none at all: the program
# looked for its bundle beside itself, not in a copy installed elsewhere.
file(REMOVE "${root}/usr/share/korvel/web/index.html")
take_screenshot(without-page)
if(calls)
  message(FATAL_ERROR "with the packaged page removed a page still ran: ${calls}")
endif()

file(REMOVE_RECURSE "${WORK}")
message(STATUS "packed, checked and ran ${deb}")
