# Install rules, and the packages that CPack makes of them (cpack --preset
# release): a .deb and a .tar.gz, or for Windows a .zip; beside them, the
# program's source as a tarball.
include(GNUInstallDirs)

set(SUBTRACT_MAINTAINER "subtract developers <subtract@example.org>" CACHE STRING
	"Maintainer named in the packages")

# Reproducible packages: every time stamp in them is the last commit's,
# unless SOURCE_DATE_EPOCH says otherwise, at configure for what the build
# itself stamps, when they are made for the packages.
find_package(Git QUIET)
if(Git_FOUND)
	execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
		WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
		OUTPUT_VARIABLE CPACK_SUBTRACT_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_QUIET)
endif()
# Without git, as from the source tarball, whose members all have the
# time of the commit it was made from: the newest time of a source file.
if(NOT CPACK_SUBTRACT_SOURCE_DATE_EPOCH)
	file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/*")
	list(FILTER sources EXCLUDE REGEX "^build/")
	file(RELATIVE_PATH binary "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
	set(CPACK_SUBTRACT_SOURCE_DATE_EPOCH 0)
	foreach(source IN LISTS sources)
		string(FIND "${source}" "${binary}/" in_binary)
		if(in_binary EQUAL 0)
			continue()
		endif()
		file(TIMESTAMP "${PROJECT_SOURCE_DIR}/${source}" modified "%s" UTC)
		if(modified GREATER CPACK_SUBTRACT_SOURCE_DATE_EPOCH)
			set(CPACK_SUBTRACT_SOURCE_DATE_EPOCH "${modified}")
		endif()
	endforeach()
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
	set(epoch "${CPACK_SUBTRACT_SOURCE_DATE_EPOCH}")
endif()

set(CPACK_SUBTRACT_SOURCE_TARBALL "${PROJECT_NAME}-${PROJECT_VERSION}-source.tar.gz")
set(CPACK_SUBTRACT_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
if(Git_FOUND)
	set(CPACK_SUBTRACT_GIT "${GIT_EXECUTABLE}")
endif()

if(WIN32)
	# A folder for Windows: the program, its licence and the notices of
	# the runtimes it carries; no manual page, which Windows cannot show.
	set(bindir .)
	install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
	# The linker and strip write the time in a PE header, from
	# SOURCE_DATE_EPOCH where it is set.
	if(epoch)
		set_property(TARGET subtract PROPERTY CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}")
		install(CODE "
			if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
				set(ENV{SOURCE_DATE_EPOCH} \"${epoch}\")
			endif()")
	endif()
else()
	set(bindir "${CMAKE_INSTALL_BINDIR}")
	install(FILES doc/subtract.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
	install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS subtract RUNTIME DESTINATION ${bindir})
set(installed_program "${bindir}/$<TARGET_FILE_NAME:subtract>")
# A stripped program keeps the compiler's .comment, which is of no use to
# it, unless it is dropped too, as Debian's dh_strip does.
if(NOT WIN32 AND CMAKE_OBJCOPY)
	install(CODE "
		if(CMAKE_INSTALL_DO_STRIP)
			execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
				\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_program}\"
				COMMAND_ERROR_IS_FATAL ANY)
		endif()")
endif()

# What the program carries of other people's code, and under which
# licences, is worked out when the build is installed or packaged, by
# cmake/describe-runtimes.cmake: from the link map, the files the linker
# took, and from Debian's package database, the packages that hold them.
# A static build, and every MinGW build (its start-up code and libmingwex
# are static libraries), carries runtimes: where they cannot be described
# the build stops here.
set(carries OFF)
if(MINGW OR static_pie OR (MSVC AND SUBTRACT_STATIC))
	set(carries ON)
endif()
find_program(SUBTRACT_DPKG_QUERY dpkg-query)
mark_as_advanced(SUBTRACT_DPKG_QUERY)
set(map "${CMAKE_CURRENT_BINARY_DIR}/subtract.map")
set(undescribed "")
if(NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux" OR MINGW))
	set(undescribed "the runtimes of ${CMAKE_SYSTEM_NAME} with ${CMAKE_CXX_COMPILER_ID} are not described here")
elseif(NOT SUBTRACT_DPKG_QUERY)
	set(undescribed "this host has no dpkg-query, to find the Debian packages that hold the runtimes")
else()
	# Any linker that writes a map names the archive members it took as
	# archive(member): GNU ld, gold and lld alike.
	check_linker_flag(CXX "LINKER:-Map=${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/probe.map" SUBTRACT_LINKER_WRITES_MAP)
	# The C library that the compiler links: a Debian package must hold
	# it, or its version and licence are not known.
	if(MINGW)
		set(probe libmingwex.a)
	elseif(carries)
		set(probe libc.a)
	else()
		set(probe libc.so.6)
	endif()
	# The compiler finds the files of the system it builds for.
	set(compiler_options "")
	if(CMAKE_CXX_COMPILER_TARGET)
		list(APPEND compiler_options "--target=${CMAKE_CXX_COMPILER_TARGET}")
	endif()
	if(CMAKE_SYSROOT)
		list(APPEND compiler_options "--sysroot=${CMAKE_SYSROOT}")
	endif()
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${compiler_options} -print-file-name=${probe}
		OUTPUT_VARIABLE probe_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
	set(holder_failed 1)
	if(IS_ABSOLUTE "${probe_path}" AND EXISTS "${probe_path}")
		file(REAL_PATH "${probe_path}" probe_path)
		string(REGEX REPLACE "^/usr/" "/" unmerged "${probe_path}")
		foreach(candidate IN ITEMS "${probe_path}" "${unmerged}")
			execute_process(COMMAND "${SUBTRACT_DPKG_QUERY}" -S "${candidate}"
				OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE holder_failed)
			if(NOT holder_failed)
				break()
			endif()
		endforeach()
	endif()
	if(NOT SUBTRACT_LINKER_WRITES_MAP)
		set(undescribed "the linker writes no map (-Map) to show the files it takes")
	elseif(NOT CMAKE_OBJDUMP)
		set(undescribed "there is no objdump to read the shared libraries the program needs")
	elseif(holder_failed)
		set(undescribed "no Debian package holds ${probe}, as ${CMAKE_CXX_COMPILER} finds it ('${probe_path}')")
	endif()
endif()
if(carries AND undescribed)
	if(MINGW)
		set(instead "build it on Debian or Ubuntu, with Debian's g++-mingw-w64-x86-64-win32: mingw-w64's start-up code is linked into every program")
	else()
		set(instead "configure with -DSUBTRACT_STATIC=OFF to link the runtimes dynamically")
	endif()
	message(FATAL_ERROR "subtract: a static build must say what it carries, but ${undescribed}: ${instead}")
endif()

set(CPACK_SUBTRACT_RUNTIMES "")
if(NOT undescribed)
	set(CPACK_SUBTRACT_RUNTIMES "${CMAKE_CURRENT_BINARY_DIR}/runtimes")
	target_link_options(subtract PRIVATE "LINKER:-Map=${map}")
	# Each link writes a new map, when its linker gets to it (lld, before
	# the program): whatever map is there is that of the last link.
	add_custom_command(TARGET subtract PRE_LINK COMMAND "${CMAKE_COMMAND}" -E rm -f "${map}")
	install(CODE "
		execute_process(COMMAND \"${CMAKE_COMMAND}\"
			-D \"MAP=${map}\" -D \"OWN_LIBRARY=$<TARGET_FILE_NAME:subtract_io>\"
			-D \"PROGRAM=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_program}\"
			-D \"PROGRAM_PATH=${installed_program}\"
			-D \"SYSTEM=${CMAKE_SYSTEM_NAME}\" -D \"OBJDUMP=${CMAKE_OBJDUMP}\"
			-D \"COMPILER=${CMAKE_CXX_COMPILER};${compiler_options}\"
			-D \"DPKG_QUERY=${SUBTRACT_DPKG_QUERY}\"
			-D \"COPYRIGHT=${PROJECT_SOURCE_DIR}/packaging/copyright\"
			-D \"NAME=${PROJECT_NAME}\" -D \"VERSION=${PROJECT_VERSION}\"
			-D \"SUPPLIER=${SUBTRACT_MAINTAINER}\"
			-D \"SOURCE_TARBALL=${CPACK_SUBTRACT_SOURCE_TARBALL}\"
			-D \"COMMIT_TIME=${CPACK_SUBTRACT_SOURCE_DATE_EPOCH}\"
			-D \"OUTPUT=${CPACK_SUBTRACT_RUNTIMES}\"
			-P \"${CMAKE_CURRENT_LIST_DIR}/describe-runtimes.cmake\"
			COMMAND_ERROR_IS_FATAL ANY)")
	if(WIN32)
		install(DIRECTORY "${CPACK_SUBTRACT_RUNTIMES}/notices" DESTINATION .)
	else()
		install(DIRECTORY "${CPACK_SUBTRACT_RUNTIMES}/doc/" DESTINATION ${CMAKE_INSTALL_DOCDIR})
	endif()
else()
	message(STATUS "subtract: linked dynamically, and ${undescribed}: the copyright file names no runtime, and no SBOM is installed")
	if(NOT WIN32)
		set(SOURCE_TARBALL "${CPACK_SUBTRACT_SOURCE_TARBALL}")
		configure_file(packaging/copyright copyright @ONLY)
		install(FILES "${CMAKE_CURRENT_BINARY_DIR}/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})
	endif()
endif()

if(WIN32)
	set(CPACK_GENERATOR ZIP)
else()
	set(CPACK_GENERATOR TGZ DEB)
endif()
set(CPACK_PACKAGE_VENDOR "the subtract developers")
set(CPACK_PACKAGE_CONTACT "${SUBTRACT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the lines of a long description under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
	"subtract asks for two whole numbers, reads them from standard input and"
	"writes the subtraction with its exact result. It is made for a person at"
	"a terminal and for scripts that feed it through a pipe: each prompt shows"
	"before it waits, and bad input or a failed write is reported on standard"
	"error with exit status 1.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage-package.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/normalise-package.cmake")

if(SUBTRACT_STATIC)
	set(CPACK_SUBTRACT_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides")
else()
	set(CPACK_SUBTRACT_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-dynamic")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Finds what a dynamic build needs; a static one needs nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's .deb is of the architecture it was built for, not this
# host's, which CPack would take.
find_program(SUBTRACT_DPKG_ARCHITECTURE dpkg-architecture)
mark_as_advanced(SUBTRACT_DPKG_ARCHITECTURE)
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND SUBTRACT_DPKG_ARCHITECTURE)
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
		OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND "${SUBTRACT_DPKG_ARCHITECTURE}" -t "${triplet}" -qDEB_HOST_ARCH
		OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()

include(CPack)
