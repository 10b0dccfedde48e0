# Run by CPack after it makes each package. The members of a .deb are
# written with the modes that the umask gave them; rewrite the archive as
# dpkg-deb would, with every member 0644 and owned by root, so that the
# package is the same whatever the umask. A .deb whose program carries
# other source packages' code says which in Built-Using, a field that
# CPack cannot write, so it is added here.

# Adds Built-Using to the control file in the control archive in FOLDER,
# keeping each member's name, order, time stamp and mode, owned by root.
function(add_built_using folder)
	file(READ "${CPACK_SUBTRACT_RUNTIMES}/built-using" built_using)
	if(NOT built_using)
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
	file(WRITE "${control}/control" "${fields}\nBuilt-Using: ${built_using}\n")
	execute_process(COMMAND touch -d "${made}" "${control}/control" COMMAND_ERROR_IS_FATAL ANY)
	execute_process(
		COMMAND tar -c -C "${control}" --format=gnu --owner=root:0 --group=root:0
			--mode=u=rw,go=r --no-recursion ${members}
		COMMAND gzip -9n
		OUTPUT_FILE "${folder}/control.tar.gz" COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE "${control}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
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
