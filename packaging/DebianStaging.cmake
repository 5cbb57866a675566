# Run by cpack on its staging copy of the install, before the package is made.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/korvel")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_KORVEL_PACKAGING_DIR}/copyright" "${doc}/copyright")
# A native package's changelog is changelog.gz.
file(COPY_FILE "${CPACK_KORVEL_PACKAGING_DIR}/changelog" "${doc}/changelog")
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
