# Install rules beside the program's, and the .deb and .tar.gz that CPack
# makes of them (cpack --preset release).

install(FILES doc/subtract.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(SUBTRACT_MAINTAINER "subtract developers <subtract@example.org>" CACHE STRING
	"Maintainer named in the packages")

# Reproducible packages: every time stamp in them is the last commit's,
# unless SOURCE_DATE_EPOCH says otherwise when they are made.
find_package(Git QUIET)
if(Git_FOUND)
	execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
		WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
		OUTPUT_VARIABLE CPACK_SUBTRACT_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_QUIET)
endif()

# What the program carries of the C and C++ runtimes, and under which
# licences, is worked out from the linker's map and Debian's package
# database when the build is installed or packaged, by
# cmake/describe-runtimes.cmake: the copyright file, an SBOM, the licence
# texts and the .deb's Built-Using. A cross build's runtimes come in
# Debian's cross-toolchain packages, whose versions are not the runtimes'.
find_program(SUBTRACT_DPKG_QUERY dpkg-query)
mark_as_advanced(SUBTRACT_DPKG_QUERY)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND SUBTRACT_DPKG_QUERY)
	set(map "${CMAKE_CURRENT_BINARY_DIR}/subtract.map")
	set(CPACK_SUBTRACT_RUNTIMES "${CMAKE_CURRENT_BINARY_DIR}/runtimes")
	target_link_options(subtract PRIVATE "LINKER:-Map=${map}")
	install(CODE "
		execute_process(COMMAND \"${CMAKE_COMMAND}\"
			-D \"MAP=${map}\" -D \"PROGRAM=$<TARGET_FILE:subtract>\"
			-D \"COPYRIGHT=${PROJECT_SOURCE_DIR}/packaging/copyright\"
			-D \"NAME=${PROJECT_NAME}\" -D \"VERSION=${PROJECT_VERSION}\"
			-D \"SUPPLIER=${SUBTRACT_MAINTAINER}\"
			-D \"COMMIT_TIME=${CPACK_SUBTRACT_SOURCE_DATE_EPOCH}\"
			-D \"OUTPUT=${CPACK_SUBTRACT_RUNTIMES}\"
			-P \"${CMAKE_CURRENT_LIST_DIR}/describe-runtimes.cmake\"
			COMMAND_ERROR_IS_FATAL ANY)")
	install(DIRECTORY "${CPACK_SUBTRACT_RUNTIMES}/doc/" DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
	message(STATUS "Not a native Debian build: the copyright file names no runtime linked in")
	install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR TGZ DEB)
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
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Finds what a dynamic build needs; a static one needs nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
