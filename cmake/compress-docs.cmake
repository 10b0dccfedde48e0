# Run by CPack in its staging folder before it makes each package.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/(man1/subtract\\.1|doc/subtract/changelog)$")
foreach(doc IN LISTS staged)
	execute_process(COMMAND gzip -9nf "${doc}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
