# Run by CPack after it makes each package. CPack writes the members of a
# .tar.gz or a .zip in the order that the file system lists them: each
# package is written anew, the same whatever the file system. Beside the
# packages, the source tarball.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
cmake_path(GET stage PARENT_PATH parent)
cmake_path(GET stage FILENAME top)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
	if(package MATCHES "\\.tar\\.gz$")
		execute_process(
			COMMAND tar --create --format=gnu --sort=name --directory "${parent}"
				"--mtime=@$ENV{SOURCE_DATE_EPOCH}" --owner=root:0 --group=root:0 "${top}"
			COMMAND gzip -9n
			OUTPUT_FILE "${package}.new" COMMAND_ERROR_IS_FATAL ANY)
	elseif(package MATCHES "\\.zip$")
		# CMake gives each member the time in SOURCE_DATE_EPOCH, which a
		# zip holds as a local time: UTC, the same in any time zone.
		file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${parent}" "${stage}/*")
		list(SORT members)
		execute_process(
			COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0
				"${CMAKE_COMMAND}" -E tar cf "${package}.new" --format=zip -- ${members}
			WORKING_DIRECTORY "${parent}" COMMAND_ERROR_IS_FATAL ANY)
	endif()
	file(RENAME "${package}.new" "${package}")
endforeach()

# The source tarball is the commit checked out, as git archive makes it:
# nothing untracked or uncommitted, the same bytes from the same commit.
if(NOT CPACK_SUBTRACT_GIT)
	message(STATUS "subtract: no source tarball, which git makes from a git checkout")
	return()
endif()
execute_process(COMMAND "${CPACK_SUBTRACT_GIT}" status --porcelain --untracked-files=no
	WORKING_DIRECTORY "${CPACK_SUBTRACT_SOURCE_DIR}" OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(changed)
	message(WARNING "subtract: ${CPACK_SUBTRACT_SOURCE_TARBALL} is of the last commit, without the changes not yet committed that the packages were built with")
endif()
string(REGEX REPLACE "-source\\.tar\\.gz$" "" top "${CPACK_SUBTRACT_SOURCE_TARBALL}")
execute_process(COMMAND "${CPACK_SUBTRACT_GIT}" archive --format=tar.gz "--prefix=${top}/"
		-o "${CPACK_PACKAGE_DIRECTORY}/${CPACK_SUBTRACT_SOURCE_TARBALL}" HEAD
	WORKING_DIRECTORY "${CPACK_SUBTRACT_SOURCE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
