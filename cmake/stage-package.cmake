# Run by CPack in its staging folder before it makes each package.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# CPack's own source package (the package_source target) would take the
# work tree, untracked and uncommitted files and all. The source tarball
# is git archive's, made beside the packages.
if(CPACK_INSTALLED_DIRECTORIES)
	message(FATAL_ERROR "subtract: the source tarball is made by git archive with the packages: cmake --workflow --preset package")
endif()

# The .tar.gz carries the licence, which a distribution installs where its
# own rules say: it is no install rule of the project's.
if(CPACK_GENERATOR STREQUAL "TGZ")
	file(MAKE_DIRECTORY "${stage}/share/doc/subtract")
	file(COPY_FILE "${CPACK_SUBTRACT_SOURCE_DIR}/LICENSE" "${stage}/share/doc/subtract/LICENSE")
	file(CHMOD "${stage}/share/doc/subtract/LICENSE" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The manual page is shipped compressed.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${stage}/*")
list(FILTER staged INCLUDE REGEX "/man1/subtract\\.1$")
foreach(page IN LISTS staged)
	execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Time stamps from the last commit, unless the caller set its own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
	set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SUBTRACT_SOURCE_DATE_EPOCH}")
endif()

# Folders are made with the modes that the umask leaves; give them the
# usual ones, so that the package is the same whatever the umask.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${stage}/*")
foreach(folder IN LISTS folders ITEMS "${stage}")
	if(IS_DIRECTORY "${folder}")
		file(CHMOD "${folder}" DIRECTORY_PERMISSIONS
			OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
	endif()
endforeach()
