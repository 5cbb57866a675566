# Installs the build tree into a fresh PREFIX and checks that every part the
# desktop needs is where it belongs. Run with -D BUILD_DIR=... -D PREFIX=...
foreach(var BUILD_DIR PREFIX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
    bin/korvel
    share/korvel/web/index.html
    share/icons/hicolor/scalable/apps/com.tessaly.korvel.svg
    share/applications/com.tessaly.korvel.desktop
    share/metainfo/com.tessaly.korvel.metainfo.xml
    share/man/man1/korvel.1
    share/glib-2.0/schemas/com.tessaly.korvel.gschema.xml
    # A plain install into a prefix compiles the schemas there.
    share/glib-2.0/schemas/gschemas.compiled)
set(missing "")
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}" OR IS_DIRECTORY "${PREFIX}/${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed under ${PREFIX}: ${missing}")
endif()

# The icon the desktop entry names is the one installed.
file(STRINGS "${PREFIX}/share/applications/com.tessaly.korvel.desktop" icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
if(NOT icon OR NOT EXISTS "${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg")
  message(FATAL_ERROR "the desktop entry names icon '${icon}', which is not installed")
endif()

# The installed program runs.
execute_process(COMMAND "${PREFIX}/bin/korvel" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE version ERROR_VARIABLE error)
if(NOT result EQUAL 0 OR NOT version MATCHES "^korvel ")
  message(FATAL_ERROR "installed korvel --version failed (${result}): ${version}${error}")
endif()

# The manual page describes every option that --help lists.
execute_process(COMMAND "${PREFIX}/bin/korvel" --help
                RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed korvel --help failed (${result}): ${error}")
endif()
string(REGEX MATCHALL "(^|[ \n,])--[a-z][a-z-]*" options "${help}")
list(TRANSFORM options REPLACE "^[ \n,]" "")
list(REMOVE_DUPLICATES options)
file(READ "${PREFIX}/share/man/man1/korvel.1" manual)
# The page writes a dash as \-.
string(REPLACE "\\-" "-" manual "${manual}")
set(undocumented "")
foreach(option IN LISTS options)
  string(FIND "${manual}" "${option}" at)
  if(at EQUAL -1)
    list(APPEND undocumented "${option}")
  endif()
endforeach()
list(LENGTH options count)
if(count LESS 5 OR undocumented)
  message(FATAL_ERROR "korvel.1 leaves out ${undocumented} (of --help's ${options})")
endif()

# The installed metadata, desktop entry and icon fit together as a desktop reads them.
execute_process(COMMAND appstreamcli validate-tree --no-net "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree failed (${result}):\n${report}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed and checked: ${expected}")
