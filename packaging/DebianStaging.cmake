# Run by cpack on its staging copy of the install, before the package is made.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/korvel")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_KORVEL_PACKAGING_DIR}/copyright" "${doc}/copyright")
# A native package's changelog is changelog.gz. A build for one Debian
# release starts with its own entry, signed as the release it is built from
# and dated when it is built (SOURCE_DATE_EPOCH, when set, for a reproducible one).
file(READ "${CPACK_KORVEL_PACKAGING_DIR}/changelog" changelog)
if(NOT CPACK_DEBIAN_PACKAGE_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  string(REGEX MATCH "\n -- ([^\n]+>)  " signature "${changelog}")
  string(TIMESTAMP built "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog "korvel (${CPACK_DEBIAN_PACKAGE_VERSION}) ${CPACK_KORVEL_DEBIAN_SUITE}; urgency=medium

  * Built for Debian ${CPACK_KORVEL_DEBIAN_RELEASE}.

 -- ${CMAKE_MATCH_1}  ${built}

${changelog}")
endif()
file(WRITE "${doc}/changelog" "${changelog}")

# A school's own build of the web app in place of the bundled page
# (scripts/package.sh --web DIR).
if(CPACK_KORVEL_WEB_DIR)
  if(NOT EXISTS "${CPACK_KORVEL_WEB_DIR}/index.html")
    message(FATAL_ERROR "${CPACK_KORVEL_WEB_DIR} has no index.html")
  endif()
  file(REMOVE_RECURSE "${root}/share/korvel/web")
  file(COPY "${CPACK_KORVEL_WEB_DIR}/" DESTINATION "${root}/share/korvel/web"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
endif()
set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_KORVEL_PACKAGING_DIR}/lintian-overrides" "${overrides}/korvel")

# As Debian's own packages are stripped: the debugging data and the
# compiler's notes go, the build ID stays.
file(GLOB programs "${root}/bin/*")
foreach(file IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${file}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip ${file} failed: ${result}")
  endif()
endforeach()

# No name or time in the gzip header, so that the same tree gives the same package.
file(GLOB manuals "${root}/share/man/man*/*.[0-9]")
foreach(file IN LISTS manuals ITEMS "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${result}")
  endif()
endforeach()
file(CHMOD_RECURSE "${doc}" "${root}/share/lintian"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
