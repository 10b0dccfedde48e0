# Run by CPack after it makes each package. The members of a .deb are
# written with the modes that the umask gave them; rewrite the archive as
# dpkg-deb would, with every member 0644 and owned by root, so that the
# package is the same whatever the umask. A .deb whose program carries
# other source packages' code says which in Built-Using and
# Static-Built-Using, fields that CPack cannot write, so they are added
# here. CPack writes a .tar.gz or a .zip with its members in the order
# that the file system lists them: each is written anew from the staged
# files, in order of name. Beside the packages, the program's source, as
# a tarball.

# Adds Built-Using and Static-Built-Using to the control file in the
# control archive in FOLDER, keeping each member's name, order, time stamp
# and mode, owned by root.
function(add_built_using folder)
	set(fields_added "")
	foreach(field IN ITEMS Built-Using Static-Built-Using)
		string(TOLOWER "${field}" name)
		file(READ "${CPACK_SUBTRACT_RUNTIMES}/${name}" value)
		if(value)
			string(APPEND fields_added "${field}: ${value}\n")
		endif()
	endforeach()
	if(NOT fields_added)
		return()
	endif()
	set(control "${folder}/control")
	file(MAKE_DIRECTORY "${control}")
	execute_process(COMMAND tar -tzf "${folder}/control.tar.gz"
		OUTPUT_VARIABLE members COMMAND_ERROR_IS_FATAL ANY)
	string(REPLACE "\n" ";" members "${members}")
	list(FILTER members EXCLUDE REGEX "^$")
	execute_process(COMMAND tar -xzf "${folder}/control.tar.gz" -C "${control}" COMMAND_ERROR_IS_FATAL ANY)
	# After the last field: CPack ends the file with an empty line.
	file(READ "${control}/control" fields)
	file(TIMESTAMP "${control}/control" made "@%s" UTC)
	string(STRIP "${fields}" fields)
	file(WRITE "${control}/control" "${fields}\n${fields_added}")
	execute_process(COMMAND touch -d "${made}" "${control}/control" COMMAND_ERROR_IS_FATAL ANY)
	execute_process(
		COMMAND tar -c -C "${control}" --format=gnu --owner=root:0 --group=root:0
			--mode=u=rw,go=r --no-recursion ${members}
		COMMAND gzip -9n
		OUTPUT_FILE "${folder}/control.tar.gz" COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE "${control}")
endfunction()

# The time of every member: the last commit's, unless the caller set its
# own (stage-package.cmake has put it in SOURCE_DATE_EPOCH).
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
	message(FATAL_ERROR "normalise-package: no SOURCE_DATE_EPOCH and no commit to date the packages by")
endif()

# Writes the .tar.gz or .zip PACKAGE anew from the staged files.
function(rewrite_archive package)
	set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
	cmake_path(GET stage PARENT_PATH parent)
	cmake_path(GET stage FILENAME top)
	if(package MATCHES "\\.tar\\.gz$")
		execute_process(
			COMMAND tar --create --format=gnu --sort=name --directory "${parent}"
				"--mtime=@${epoch}" --owner=root:0 --group=root:0 "${top}"
			COMMAND gzip -9n
			OUTPUT_FILE "${package}.new" COMMAND_ERROR_IS_FATAL ANY)
	else()
		# CMake gives each member the time in SOURCE_DATE_EPOCH, and no
		# other times. A zip holds it as a local time too: UTC, so that it
		# is the same in any time zone.
		file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${parent}" "${stage}/*")
		list(SORT members)
		execute_process(
			COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0
				"${CMAKE_COMMAND}" -E tar cf "${package}.new" --format=zip -- ${members}
			WORKING_DIRECTORY "${parent}" COMMAND_ERROR_IS_FATAL ANY)
	endif()
	file(RENAME "${package}.new" "${package}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
	if(package MATCHES "\\.(tar\\.gz|zip)$")
		rewrite_archive("${package}")
		continue()
	endif()
	if(NOT package MATCHES "\\.deb$")
		continue()
	endif()
	set(work "${package}.members")
	file(REMOVE_RECURSE "${work}")
	file(MAKE_DIRECTORY "${work}")
	execute_process(COMMAND ar t "${package}" OUTPUT_VARIABLE members COMMAND_ERROR_IS_FATAL ANY)
	string(REPLACE "\n" ";" members "${members}")
	list(FILTER members EXCLUDE REGEX "^$")
	execute_process(COMMAND ar x "${package}" WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
	if(CPACK_SUBTRACT_RUNTIMES)
		add_built_using("${work}")
	endif()
	file(REMOVE "${package}")
	# D: deterministic, every member 0644, owner 0 and time 0.
	execute_process(COMMAND ar rcD "${package}" ${members} WORKING_DIRECTORY "${work}"
		COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE "${work}")
endforeach()

# The program's source, beside the packages, as LGPL-2.1 section 6 asks
# of a program that carries glibc: whoever has the program can build it
# anew, against a glibc of their own. It is what git knows of the source
# folder, tracked or not yet, as it is now, less what .gitignore leaves
# out (build/ among it); from a source folder without git, all of it but
# build/. Every member is owned by root, with the time of the last commit.
function(make_source_tarball tarball)
	set(source "${CPACK_SUBTRACT_SOURCE_DIR}")
	set(files "")
	if(CPACK_SUBTRACT_GIT AND EXISTS "${source}/.git")
		execute_process(COMMAND "${CPACK_SUBTRACT_GIT}" -c core.quotepath=off
			ls-files --cached --others --exclude-standard
			WORKING_DIRECTORY "${source}" OUTPUT_VARIABLE files COMMAND_ERROR_IS_FATAL ANY)
		string(REPLACE "\n" ";" files "${files}")
	else()
		file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${source}" "${source}/*")
	endif()
	# Neither a build folder, wherever it is (one holds a CMakeCache.txt),
	# nor a file that git still tracks but that is gone, is the source.
	set(builds "build/" ".git/")
	foreach(file IN LISTS files)
		if(file MATCHES "^(.+/)CMakeCache\\.txt$")
			list(APPEND builds "${CMAKE_MATCH_1}")
		endif()
	endforeach()
	set(kept "")
	foreach(file IN LISTS files)
		set(in_build OFF)
		foreach(build IN LISTS builds)
			string(FIND "${file}" "${build}" at)
			if(at EQUAL 0)
				set(in_build ON)
				break()
			endif()
		endforeach()
		if(NOT file STREQUAL "" AND NOT in_build AND EXISTS "${source}/${file}")
			list(APPEND kept "${file}")
		endif()
	endforeach()
	list(SORT kept)
	list(JOIN kept "\n" kept)
	file(WRITE "${tarball}.files" "${kept}\n")
	string(REGEX REPLACE "\\.tar\\.gz$" "" top "${CPACK_SUBTRACT_SOURCE_TARBALL}")
	string(REGEX REPLACE "-source$" "" top "${top}")
	execute_process(
		COMMAND tar --create --format=gnu --directory "${source}"
			"--transform=s,^,${top}/,S" "--mtime=@${epoch}"
			--owner=root:0 --group=root:0 --mode=u=rwX,go=rX
			--no-recursion --verbatim-files-from --files-from "${tarball}.files"
		COMMAND gzip -9n
		OUTPUT_FILE "${tarball}" COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE "${tarball}.files")
endfunction()

# Where CPack puts the packages once they are made.
if(NOT CPACK_PACKAGE_DIRECTORY)
	message(FATAL_ERROR "normalise-package: CPack names no CPACK_PACKAGE_DIRECTORY for the packages")
endif()
make_source_tarball("${CPACK_PACKAGE_DIRECTORY}/${CPACK_SUBTRACT_SOURCE_TARBALL}")
