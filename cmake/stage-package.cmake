# Run by CPack in its staging folder before it makes each package.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# Manual pages and changelogs are shipped compressed.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${stage}/*")
list(FILTER staged INCLUDE REGEX "/(man1/subtract\\.1|doc/subtract/changelog)$")
foreach(doc IN LISTS staged)
	execute_process(COMMAND gzip -9nf "${doc}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SUBTRACT_LINTIAN_OVERRIDES)
	set(overrides "${stage}/usr/share/lintian/overrides/subtract")
	file(MAKE_DIRECTORY "${stage}/usr/share/lintian/overrides")
	file(COPY_FILE "${CPACK_SUBTRACT_LINTIAN_OVERRIDES}" "${overrides}")
	file(CHMOD "${overrides}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
	# normalise-package.cmake adds the field when the program carries
	# GCC's runtime.
	if(CPACK_SUBTRACT_RUNTIMES)
		file(READ "${CPACK_SUBTRACT_RUNTIMES}/static-built-using" static_built_using)
		if(static_built_using)
			file(APPEND "${overrides}" [[
# Debian Policy 4.7.0 names in Static-Built-Using what a program carries
# whose licence asks for no source beside it, as GCC's runtime's; dpkg
# knows the field, but this lintian came before it.
subtract: unknown-field Static-Built-Using
]])
		endif()
	endif()
endif()

# A Debian system has the licence texts in /usr/share/common-licenses: the
# .deb's copyright file refers to them there, and carries no copies.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SUBTRACT_RUNTIMES)
	set(copyright "${stage}/usr/share/doc/subtract/copyright")
	file(COPY_FILE "${CPACK_SUBTRACT_RUNTIMES}/deb/copyright" "${copyright}")
	file(CHMOD "${copyright}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
	file(REMOVE_RECURSE "${stage}/usr/share/doc/subtract/licenses")
endif()

# Time stamps from the last commit, unless the caller set its own.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_SUBTRACT_SOURCE_DATE_EPOCH)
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
