# Run by CPack after it makes each package. The members of a .deb are
# written with the modes that the umask gave them; rewrite the archive as
# dpkg-deb would, with every member 0644 and owned by root, so that the
# package is the same whatever the umask.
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
	file(REMOVE "${package}")
	# D: deterministic, every member 0644, owner 0 and time 0.
	execute_process(COMMAND ar rcD "${package}" ${members} WORKING_DIRECTORY "${work}"
		COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE "${work}")
endforeach()
