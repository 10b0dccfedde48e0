# Runs the program once through one case of the table below and fails
# unless its standard output, standard error and exit status are exactly
# those given: a check that needs nothing but CMake, for any build.
#   cmake -D PROGRAM=subtract [-D "EMULATOR=qemu-aarch64;-L;/usr/aarch64-linux-gnu"]
#         -D CASE=dialogue -D LINE_END=lf|crlf -P smoke-test.cmake
cmake_minimum_required(VERSION 3.25)

foreach(input PROGRAM CASE LINE_END)
	if(NOT DEFINED ${input})
		message(FATAL_ERROR "smoke-test: ${input} is not set")
	endif()
endforeach()
if(LINE_END STREQUAL "crlf")
	set(eol "\r\n")
else()
	set(eol "\n")
endif()

# case, standard input, standard output, standard error, exit status. The
# refusal is of the second number, so that both prompts, the reading of
# the first and an error line are all checked.
set(prompts "Enterfirst number : Enter second number : ")
set(cases
	"dialogue|7\n3\n|${prompts}7-3=4||0"
	"refusal|7\nx\n|${prompts}|subtract: second number: expected an integer${eol}|1")

set(found OFF)
foreach(row IN LISTS cases)
	string(REPLACE "|" ";" row "${row}")
	list(GET row 0 name)
	if(name STREQUAL CASE)
		list(GET row 1 input)
		list(GET row 2 expected_output)
		list(GET row 3 expected_error)
		list(GET row 4 expected_status)
		set(found ON)
	endif()
endforeach()
if(NOT found)
	message(FATAL_ERROR "smoke-test: no case '${CASE}'")
endif()

# The input comes through a pipe, not a file, so that runs side by side
# share nothing.
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${input}"
	COMMAND ${EMULATOR} "${PROGRAM}"
	OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status)

set(failures "")
foreach(what IN ITEMS output error status)
	if(NOT "${${what}}" STREQUAL "${expected_${what}}")
		string(APPEND failures "\n  ${what}: '${${what}}', not '${expected_${what}}'")
	endif()
endforeach()
if(failures)
	message(FATAL_ERROR "smoke-test: ${PROGRAM}, ${CASE}:${failures}")
endif()
message(STATUS "smoke-test: ${CASE}: as expected")
