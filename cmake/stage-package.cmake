# Run by CPack in its staging folder before it makes each package.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# Manual pages and changelogs are shipped compressed.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${stage}/*")
list(FILTER staged INCLUDE REGEX "/(man1/subtract\\.1|doc/subtract/changelog)$")
foreach(doc IN LISTS staged)
	execute_process(COMMAND gzip -9nf "${doc}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SUBTRACT_LINTIAN_OVERRIDES)
	file(MAKE_DIRECTORY "${stage}/usr/share/lintian/overrides")
	file(COPY_FILE "${CPACK_SUBTRACT_LINTIAN_OVERRIDES}" "${stage}/usr/share/lintian/overrides/subtract")
endif()
