# Install rules, and the binary packages that CPack makes of them (cpack
# --preset release): a .tar.gz, or for Windows a .zip, with the licence;
# beside them, the source tarball, which git archive makes of the commit.
# The .deb is Debian's tools' to make, from debian/ (see CONTRIBUTING).
include(GNUInstallDirs)

# Reproducible packages: every time stamp in them is SOURCE_DATE_EPOCH's,
# when it is set; else the last commit's; else, where there is no git or
# git refuses the checkout (one owned by another user), that of a file:
# in the source tarball every member has the commit's time. Configure
# never needs git; only the source tarball does.
set(CPACK_SUBTRACT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
find_package(Git QUIET)
if(Git_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
	execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
		WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
		OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
		RESULT_VARIABLE git_failed ERROR_VARIABLE git_error)
	if(git_failed)
		string(REGEX REPLACE "\n.*" "" git_error "${git_error}")
		message(STATUS "subtract: git cannot read this checkout, so no source tarball: ${git_error}")
	else()
		set(CPACK_SUBTRACT_GIT "${GIT_EXECUTABLE}")
	endif()
endif()
if(CPACK_SUBTRACT_SOURCE_DATE_EPOCH STREQUAL "" AND CPACK_SUBTRACT_GIT)
	set(CPACK_SUBTRACT_SOURCE_DATE_EPOCH "${commit_time}")
elseif(CPACK_SUBTRACT_SOURCE_DATE_EPOCH STREQUAL "")
	file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" CPACK_SUBTRACT_SOURCE_DATE_EPOCH "%s" UTC)
endif()
set(epoch "${CPACK_SUBTRACT_SOURCE_DATE_EPOCH}")
set(CPACK_SUBTRACT_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_SUBTRACT_SOURCE_TARBALL "${PROJECT_NAME}-${PROJECT_VERSION}-source.tar.gz")

if(WIN32)
	# A folder for Windows: the program, its licence, and the notices of
	# what mingw-w64 links into every program; no manual page, which
	# Windows cannot show.
	set(bindir .)
	install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
	if(MINGW)
		install(DIRECTORY packaging/notices DESTINATION .)
	endif()
	# The linker and strip write the time in a PE header, from
	# SOURCE_DATE_EPOCH.
	set_property(TARGET subtract PROPERTY CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}")
	install(CODE "
		if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
			set(ENV{SOURCE_DATE_EPOCH} \"${epoch}\")
		endif()")
else()
	set(bindir "${CMAKE_INSTALL_BINDIR}")
	install(FILES doc/subtract.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS subtract RUNTIME DESTINATION ${bindir})
# A stripped program keeps the compiler's .comment, which is of no use to
# it, unless it is dropped too, as Debian's dh_strip does.
if(NOT WIN32 AND CMAKE_OBJCOPY)
	# Where the program is installed: an absolute CMAKE_INSTALL_BINDIR
	# (/usr/bin, as GNUInstallDirs allows) is not under the prefix.
	if(IS_ABSOLUTE "${bindir}")
		set(installed_program "${bindir}/$<TARGET_FILE_NAME:subtract>")
	else()
		set(installed_program "\${CMAKE_INSTALL_PREFIX}/${bindir}/$<TARGET_FILE_NAME:subtract>")
	endif()
	install(CODE "
		if(CMAKE_INSTALL_DO_STRIP)
			execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
				\"\$ENV{DESTDIR}${installed_program}\"
				COMMAND_ERROR_IS_FATAL ANY)
		endif()")
endif()

if(WIN32)
	set(CPACK_GENERATOR ZIP)
else()
	set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage-package.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/finish-packages.cmake")

include(CPack)
