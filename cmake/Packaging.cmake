# Install rules beside the program's, and the .deb and .tar.gz that CPack
# makes of them (cpack --preset release).

install(FILES doc/subtract.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(SUBTRACT_MAINTAINER "subtract developers <subtract@example.org>" CACHE STRING
	"Maintainer named in the packages")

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

# Reproducible packages: every time stamp in them is the last commit's,
# unless SOURCE_DATE_EPOCH says otherwise when they are made.
find_package(Git QUIET)
if(Git_FOUND)
	execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
		WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
		OUTPUT_VARIABLE CPACK_SUBTRACT_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_QUIET)
endif()
if(SUBTRACT_STATIC)
	set(CPACK_SUBTRACT_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Finds what a dynamic build needs; a static one needs nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
