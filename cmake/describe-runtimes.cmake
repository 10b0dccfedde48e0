# Says what the program carries of other people's code, from the files the
# linker took as its map lists them, and the Debian packages that hold them:
#   cmake -D MAP=subtract.map -D OWN_LIBRARY=libsubtract_io.a
#         -D PROGRAM=installed/bin/subtract -D PROGRAM_PATH=bin/subtract
#         -D SYSTEM=Linux|Windows -D OBJDUMP=objdump -D "COMPILER=g++;options"
#         -D DPKG_QUERY=dpkg-query -D COPYRIGHT=packaging/copyright
#         -D NAME=subtract -D VERSION=1.0.0 -D SUPPLIER="Name <address>"
#         -D SOURCE_TARBALL=subtract-1.0.0-source.tar.gz [-D COMMIT_TIME=seconds]
#         -D OUTPUT=folder -P describe-runtimes.cmake
# Any map will do that names each archive member the linker took as
# archive(member), as GNU ld's, gold's and lld's all do. A static archive
# that the linker took members from is carried: its runtime goes into
# Built-Using or Static-Built-Using, the copyright file or the notices, and
# the SBOM. A shared library that the program needs is linked against: it
# goes into the SBOM alone, since the .deb's Depends already names its
# package. The start-up files that every program gets count as neither, as
# Debian counts them.
#
# Writes into OUTPUT:
#   built-using         the .deb's Built-Using: the runtimes carried whose
#                       licence asks for their source (glibc's LGPL)
#   static-built-using  its Static-Built-Using: the other runtimes carried
#   doc/                on Linux, what goes beside the program's
#                       documentation: copyright, NAME.spdx.json, and
#                       licenses/ with the licence texts that copyright
#                       refers to
#   deb/copyright       on Linux, the .deb's copyright file, which refers to
#                       the texts in /usr/share/common-licenses instead
#   notices/            on Windows, a RUNTIME.txt for each runtime carried:
#                       what of it the program carries, and the notices its
#                       licences ask a binary to come with
cmake_minimum_required(VERSION 3.25)

foreach(input MAP OWN_LIBRARY PROGRAM PROGRAM_PATH SYSTEM OBJDUMP COMPILER DPKG_QUERY
		COPYRIGHT NAME VERSION SUPPLIER SOURCE_TARBALL OUTPUT)
	if(NOT DEFINED ${input})
		message(FATAL_ERROR "describe-runtimes: ${input} is not set")
	endif()
endforeach()
list(FILTER COMPILER EXCLUDE REGEX "^$")
if(NOT SUPPLIER MATCHES "^[^<]*[^< ] <[^@>]+@([^>]+)>$")
	message(FATAL_ERROR "describe-runtimes: the supplier '${SUPPLIER}' is not a name and <address>")
endif()
# The SBOM's namespace is the supplier's.
set(domain "${CMAKE_MATCH_1}")

# The build removes the map before each link, so a map that is there is
# the last link's, whichever linker wrote it and whenever.
if(NOT EXISTS "${MAP}")
	message(FATAL_ERROR "describe-runtimes: there is no ${MAP}: build the program again")
endif()
file(READ "${MAP}" map_text)
string(FIND "${map_text}" "${OWN_LIBRARY}(" own)
if(own EQUAL -1)
	message(FATAL_ERROR "describe-runtimes: ${MAP} names no member of ${OWN_LIBRARY} as ${OWN_LIBRARY}(member), as any map of this program must: this linker's maps cannot be read here")
endif()
string(REGEX MATCHALL "/[^ \t\n():]+\\.a\\([^()\n]+\\)" taken "${map_text}")
unset(map_text)
list(REMOVE_DUPLICATES taken)
set(archives "")
foreach(item IN LISTS taken)
	string(REGEX MATCH "^(.+\\.a)\\((.+)\\)$" item "${item}")
	set(path "${CMAKE_MATCH_1}")
	set(member "${CMAKE_MATCH_2}")
	cmake_path(GET path FILENAME archive)
	if(archive STREQUAL OWN_LIBRARY)
		continue()
	endif()
	cmake_path(NORMAL_PATH path)
	string(MD5 key "${path}")
	if(NOT DEFINED members_${key})
		list(APPEND archives "${path}")
	endif()
	list(APPEND members_${key} "${archive}(${member})")
endforeach()

# The shared libraries that the program needs, as the compiler finds them
# to link against. A Windows program's DLLs are Windows' own, unless the
# toolchain has one of that name, which the packages would have to carry.
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(SYSTEM STREQUAL "Windows")
	string(REGEX MATCHALL "DLL Name: [^\n]+" needed "${headers}")
else()
	string(REGEX MATCHALL "\n +NEEDED +[^\n]+" needed "${headers}")
endif()
set(shared "")
foreach(library IN LISTS needed)
	string(REGEX REPLACE "^(\n +NEEDED +|DLL Name: )" "" library "${library}")
	string(STRIP "${library}" library)
	execute_process(COMMAND ${COMPILER} -print-file-name=${library}
		OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
	set(found OFF)
	if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
		set(found ON)
	endif()
	if(SYSTEM STREQUAL "Windows")
		if(found)
			message(FATAL_ERROR "describe-runtimes: ${PROGRAM} needs ${library}, which the packages do not carry: link it statically")
		endif()
	elseif(NOT found)
		message(FATAL_ERROR "describe-runtimes: ${PROGRAM} needs ${library}, which ${COMPILER} does not find")
	else()
		cmake_path(NORMAL_PATH path)
		list(APPEND shared "${path}")
	endif()
endforeach()

# The runtimes whose licences are written below, by their Debian source
# packages; and Debian's cross toolchains, which build one of them from
# its source package and name it, with its version, in Built-Using.
set(runtime_sources "^(glibc|gcc-[0-9]+|mingw-w64)$")
set(cross_toolchains
	"^cross-toolchain-base$" "^glibc$"
	"^gcc-[0-9]+-cross(-ports)?$" "^gcc-[0-9]+$"
	"^gcc-mingw-w64$" "^gcc-[0-9]+$")

# Sets, in the caller, runtime and runtime_version for the file PATH, and
# holder_binary, holder_version, holder_source, holder_source_version and
# holder_maintainer: the Debian package that holds it.
function(identify path)
	# The package database knows a file by the path its package gave it:
	# not that of a link to it, and perhaps under /lib where /lib is now
	# a link to /usr/lib.
	file(REAL_PATH "${path}" real)
	string(REGEX REPLACE "^/usr/" "/" unmerged "${real}")
	foreach(candidate IN ITEMS "${real}" "${unmerged}")
		execute_process(COMMAND "${DPKG_QUERY}" -S "${candidate}"
			OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
		if(NOT failed)
			break()
		endif()
	endforeach()
	if(failed OR NOT owner MATCHES "^([^,: ]+(:[a-z0-9-]+)?)[,:]")
		message(FATAL_ERROR "describe-runtimes: no Debian package holds ${path}")
	endif()
	set(binary "${CMAKE_MATCH_1}")
	execute_process(COMMAND "${DPKG_QUERY}" -W
		"-f=\${source:Package}\n\${source:Version}\n\${Version}\n\${Maintainer}\n\${Built-Using}\n" "${binary}"
		OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
	string(REPLACE "\n" ";" fields "${fields}")
	list(GET fields 0 source)
	list(GET fields 1 source_version)
	list(GET fields 2 version)
	list(GET fields 3 maintainer)
	list(GET fields 4 built_using)
	if(source MATCHES "${runtime_sources}")
		set(runtime "${source}")
		set(runtime_version "${source_version}")
	else()
		set(runtime "")
		foreach(index RANGE 0 4 2)
			list(GET cross_toolchains ${index} toolchain)
			math(EXPR next "${index} + 1")
			list(GET cross_toolchains ${next} wanted)
			if(NOT source MATCHES "${toolchain}")
				continue()
			endif()
			string(REPLACE ", " ";" built_from "${built_using}")
			foreach(entry IN LISTS built_from)
				if(entry MATCHES "^([^ ]+) \\(= ([^)]+)\\)$")
					set(name "${CMAKE_MATCH_1}")
					set(name_version "${CMAKE_MATCH_2}")
					if(name MATCHES "${wanted}")
						set(runtime "${name}")
						set(runtime_version "${name_version}")
					endif()
				endif()
			endforeach()
		endforeach()
		if(NOT runtime)
			message(FATAL_ERROR "describe-runtimes: ${path} is of Debian's ${binary}, from ${source}, whose licence is not known here")
		endif()
	endif()
	foreach(field IN ITEMS runtime runtime_version)
		set(${field} "${${field}}" PARENT_SCOPE)
	endforeach()
	foreach(field IN ITEMS binary version source source_version maintainer)
		set(holder_${field} "${${field}}" PARENT_SCOPE)
	endforeach()
endfunction()

# For each kind, carried and linked, the runtimes; for each runtime R:
# files_R, its files; members_R, the archive members taken; version_R,
# maintainer_R; binary_R, a package that holds one of them; and when that
# is a cross toolchain's, holders_R, its packages and versions, and
# carriers_R, their source packages as Built-Using writes them.
foreach(kind IN ITEMS carried linked)
	set(${kind} "")
	if(kind STREQUAL "carried")
		set(paths "${archives}")
	else()
		set(paths "${shared}")
	endif()
	foreach(path IN LISTS paths)
		identify("${path}")
		if(DEFINED version_${runtime} AND NOT version_${runtime} STREQUAL runtime_version)
			message(FATAL_ERROR "describe-runtimes: the program has ${runtime} ${version_${runtime}} and ${runtime_version}")
		endif()
		list(APPEND ${kind} "${runtime}")
		list(APPEND files_${runtime} "${path}")
		if(kind STREQUAL "carried")
			string(MD5 key "${path}")
			list(APPEND members_${runtime} ${members_${key}})
		endif()
		set(version_${runtime} "${runtime_version}")
		if(NOT DEFINED binary_${runtime})
			set(binary_${runtime} "${holder_binary}")
			set(maintainer_${runtime} "${holder_maintainer}")
		endif()
		if(NOT holder_source STREQUAL runtime)
			list(APPEND holders_${runtime} "${holder_binary} ${holder_version}")
			list(APPEND carriers_${runtime} "${holder_source} (= ${holder_source_version})")
		endif()
	endforeach()
	list(REMOVE_DUPLICATES ${kind})
	list(SORT ${kind})
endforeach()
foreach(runtime IN LISTS carried linked)
	foreach(list IN ITEMS files members holders carriers)
		if(DEFINED ${list}_${runtime})
			list(REMOVE_DUPLICATES ${list}_${runtime})
			list(SORT ${list}_${runtime})
		endif()
	endforeach()
endforeach()
foreach(runtime IN LISTS carried)
	list(REMOVE_ITEM linked "${runtime}")
endforeach()

# Debian's copyright files are read for the texts they hold. A paragraph
# may hold ; and brackets, which lists cannot: they are kept out of the way
# while the file is a list of its paragraphs.
string(ASCII 28 open_bracket)
string(ASCII 29 close_bracket)
string(ASCII 30 semicolon)
function(debian_paragraphs out file)
	file(READ "${file}" text)
	string(REPLACE ";" "${semicolon}" text "${text}")
	string(REPLACE "[" "${open_bracket}" text "${text}")
	string(REPLACE "]" "${close_bracket}" text "${text}")
	string(REGEX REPLACE "\n[ \t]*\n" ";" text "${text}")
	set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(restore out text)
	string(REPLACE "${semicolon}" ";" text "${text}")
	string(REPLACE "${open_bracket}" "[" text "${text}")
	string(REPLACE "${close_bracket}" "]" text "${text}")
	string(STRIP "${text}" text)
	set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(regex_quote out text)
	string(REGEX REPLACE "([][\\\\.*+?^$()|])" "\\\\\\1" text "${text}")
	set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Folds TEXT into lines of at most 72 characters, each after the first
# starting with INDENT.
function(fold out text indent)
	string(REPLACE " " ";" words "${text}")
	set(folded "")
	set(line "")
	foreach(word IN LISTS words)
		string(LENGTH "${indent}${line} ${word}" length)
		if(line STREQUAL "")
			set(line "${word}")
		elseif(length GREATER 72)
			string(APPEND folded "${line}\n${indent}")
			set(line "${word}")
		else()
			string(APPEND line " ${word}")
		endif()
	endforeach()
	set(${out} "${folded}${line}" PARENT_SCOPE)
endfunction()

# What each runtime is and its licence, in the copyright format's names
# and in SPDX's, and which field of the .deb names it: Built-Using when the
# licence asks for the runtime's source beside a program that carries it,
# Static-Built-Using when not. A runtime not named here stops the build:
# its licence has to be read, not guessed.
function(describe_runtime runtime)
	string(REGEX REPLACE ":.*" "" package "${binary_${runtime}}")
	set(debian_copyright "/usr/share/doc/${package}/copyright")
	set(exception "")
	if(runtime STREQUAL "glibc")
		set(title "The GNU C Library")
		set(field built-using)
		set(dep5 "LGPL-2.1+")
		set(spdx "LGPL-2.1-or-later")
		set(text LGPL-2.1)
		set(text_name "GNU Lesser General Public License version 2.1")
		set(notice [[
 The GNU C Library is free software; you can redistribute it and/or modify
 it under the terms of the GNU Lesser General Public License as published by
 the Free Software Foundation; either version 2.1 of the License, or (at your
 option) any later version.]])
	elseif(runtime MATCHES "^gcc-[0-9]+$")
		set(title "GCC's runtime libraries")
		set(field static-built-using)
		set(dep5 "GPL-3+ with GCC-exception-3.1 exception")
		set(spdx "GPL-3.0-or-later WITH GCC-exception-3.1")
		set(text GPL-3)
		set(text_name "GNU General Public License version 3")
		set(notice [[
 GCC's runtime libraries are free software; you can redistribute them and/or
 modify them under the terms of the GNU General Public License as published
 by the Free Software Foundation; either version 3, or (at your option) any
 later version, with version 3.1 of the GCC Runtime Library Exception, which
 follows.]])
		# The exception's text as Debian's GCC packages carry it.
		file(READ "${debian_copyright}" gcc_copyright)
		if(NOT gcc_copyright MATCHES "\nGCC RUNTIME LIBRARY EXCEPTION\n.*\n2\\. No Weakening of GCC Copyleft\\.\n\n[^\n]+(\n[^\n]+)*")
			message(FATAL_ERROR "describe-runtimes: no GCC Runtime Library Exception in ${debian_copyright}")
		endif()
		string(STRIP "${CMAKE_MATCH_0}" exception)
		string(REGEX REPLACE "\n\n" "\n.\n" exception "${exception}")
		string(REPLACE "\n" "\n " exception "${exception}")
		set(exception "\n .\n ${exception}")
	elseif(runtime STREQUAL "mingw-w64")
		# Its own code is under the ZPL; what it took from others keeps
		# their notices. Whose code a member is, by its name: a
		# pattern; the first file of Debian's paragraph for that code;
		# what that code is, in words; and the notice file it goes in.
		set(title "mingw-w64's runtime")
		set(field static-built-using)
		set(pieces
			"." "*" "" mingw-w64
			"_a-(arithchk|dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|hd_init|hexnan|misc|smisc|strtodg|strtof|strtopx|sum|ulp|mingw_pformat)\\.o\\)$"
				"mingw-w64-crt/gdtoa/*" "David M. Gay's gdtoa and the printf built on it" mingw-w64
			"_a-(qnan|strtodnrp)\\.o\\)$" "mingw-w64-crt/gdtoa/qnan.c" "more of David M. Gay's gdtoa" mingw-w64
			"_a-(basename|dirname|mingw_[a-z]*printf|mingw_pformat)\\.o\\)$" "mingw-w64-crt/misc/basename.c"
				"Keith Marshall's printf" mingw-w64
			"\\(libwinpthread" "mingw-w64-libraries/winpthreads/*" "" winpthreads)
		debian_paragraphs(paragraphs "${debian_copyright}")
		list(LENGTH pieces length)
		math(EXPR last "${length} - 1")
		set(notice_files "")
		foreach(index RANGE 0 ${last} 4)
			list(GET pieces ${index} pattern)
			math(EXPR at "${index} + 1")
			list(GET pieces ${at} first_file)
			math(EXPR at "${index} + 2")
			list(GET pieces ${at} what)
			math(EXPR at "${index} + 3")
			list(GET pieces ${at} notice_file)
			set(used ${members_${runtime}})
			list(FILTER used INCLUDE REGEX "${pattern}")
			if(NOT used)
				continue()
			endif()
			regex_quote(quoted "${first_file}")
			set(found "")
			foreach(paragraph IN LISTS paragraphs)
				if(paragraph MATCHES "^Files: ${quoted}(\n|$)")
					set(found "${paragraph}")
					break()
				endif()
			endforeach()
			if(NOT found)
				message(FATAL_ERROR "describe-runtimes: ${debian_copyright} has no paragraph for ${first_file}")
			endif()
			restore(found "${found}")
			# A licence named in a Files paragraph without its text has
			# it in a paragraph of its own.
			if(found MATCHES "\nLicense: ([^\n]+)$")
				regex_quote(quoted "${CMAKE_MATCH_1}")
				foreach(paragraph IN LISTS paragraphs)
					if(paragraph MATCHES "^License: ${quoted}\n")
						restore(paragraph "${paragraph}")
						string(APPEND found "\n\n${paragraph}")
						break()
					endif()
				endforeach()
			endif()
			if(NOT notice_file IN_LIST notice_files)
				list(APPEND notice_files "${notice_file}")
				set(notices_in_${notice_file} "")
				set(used_in_${notice_file} ${used})
			elseif(NOT pattern STREQUAL ".")
				# Code from elsewhere, under its own notices too.
				string(REGEX REPLACE "[^;(]+\\(([^)]+)\\)" "\\1" names "${used}")
				list(JOIN names ", " names)
				fold(names "Of these, the members ${names} are ${what}, and come with these notices too:" "")
				string(APPEND notices_in_${notice_file} "\n\n${names}")
			endif()
			string(APPEND notices_in_${notice_file} "\n\n${found}")
		endforeach()
		foreach(notice_file IN LISTS notice_files)
			foreach(variable IN ITEMS notices_in used_in)
				set(${variable}_${notice_file} "${${variable}_${notice_file}}" PARENT_SCOPE)
			endforeach()
		endforeach()
		set(notice_files "${notice_files}" PARENT_SCOPE)
		set(dep5 "")
		set(spdx "")
		set(text "")
		set(text_name "")
		set(notice "")
	else()
		message(FATAL_ERROR "describe-runtimes: the licence of ${runtime} is not known here")
	endif()
	foreach(variable IN ITEMS title field dep5 spdx text text_name notice exception)
		set(${variable}_${runtime} "${${variable}}" PARENT_SCOPE)
	endforeach()
endfunction()
foreach(runtime IN LISTS carried linked)
	describe_runtime("${runtime}")
endforeach()

# Where a runtime came from, in words: its Debian source package, and the
# cross toolchain's packages that built it from that, if it did.
function(provenance out runtime)
	set(words "Debian's source package ${runtime} ${version_${runtime}}")
	if(DEFINED holders_${runtime})
		list(JOIN holders_${runtime} ", " holders)
		list(JOIN carriers_${runtime} ", " carriers)
		string(REPLACE " (= " " " carriers "${carriers}")
		string(REPLACE ")" "" carriers "${carriers}")
		string(APPEND words " as built in ${holders}, of ${carriers}")
	endif()
	set(${out} "${words}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${OUTPUT}")
# Built-Using and Static-Built-Using, as Debian's policy writes them: the
# runtime's source package, and a cross toolchain's that built it.
foreach(field IN ITEMS built-using static-built-using)
	set(entries "")
	foreach(runtime IN LISTS carried)
		if(field_${runtime} STREQUAL field)
			list(APPEND entries "${runtime} (= ${version_${runtime}})" ${carriers_${runtime}})
		endif()
	endforeach()
	list(REMOVE_DUPLICATES entries)
	list(SORT entries)
	list(JOIN entries ", " entries)
	file(WRITE "${OUTPUT}/${field}" "${entries}")
endforeach()

if(SYSTEM STREQUAL "Windows")
	# A notices file for each piece of each runtime carried: what of it
	# the program has, then the paragraphs of Debian's copyright file
	# for it, or for GCC's runtime its notice, the exception and the GPL.
	cmake_path(GET PROGRAM FILENAME program)
	foreach(runtime IN LISTS carried)
		provenance(source "${runtime}")
		if(runtime STREQUAL "mingw-w64")
			set(files "${notice_files}")
		else()
			# Named for the runtime, not its version: gcc.txt.
			string(REGEX REPLACE "-[0-9]+$" "" notice_file "${runtime}")
			set(files "${notice_file}")
			set(used_in_${notice_file} ${members_${runtime}})
			file(READ "/usr/share/common-licenses/${text_${runtime}}" licence_text)
			set(notices_in_${notice_file} "\n\n${notice_${runtime}}${exception_${runtime}}\n\n${licence_text}")
		endif()
		foreach(notice_file IN LISTS files)
			set(archives_used "")
			foreach(member IN LISTS used_in_${notice_file})
				string(REGEX REPLACE "\\(.*" "" archive "${member}")
				list(APPEND archives_used "${archive}")
			endforeach()
			list(REMOVE_DUPLICATES archives_used)
			list(JOIN archives_used ", " archives_used)
			set(title "${title_${runtime}}")
			if(runtime STREQUAL "mingw-w64" AND NOT notice_file STREQUAL runtime)
				set(title "${notice_file}, of ${title}")
			endif()
			fold(header "${program} carries ${title}, from ${source}: members of ${archives_used}." "")
			file(WRITE "${OUTPUT}/notices/${notice_file}.txt" "${header}${notices_in_${notice_file}}\n")
		endforeach()
	endforeach()
	return()
endif()

# The copyright file: ours, then a paragraph for each runtime carried,
# whose Files are those the linker took, then their licences. The two
# forms differ in where the licence texts are.
set(runtime_copyright "Free Software Foundation, Inc., and others")
file(READ "${COPYRIGHT}" ours)
string(CONFIGURE "${ours}" ours @ONLY)
set(paragraphs "")
set(licences "")
set(licensed "")
foreach(runtime IN LISTS carried)
	list(JOIN files_${runtime} "\n " files)
	string(REGEX REPLACE "(^|\n )/" "\\1" files "${files}")
	provenance(source "${runtime}")
	set(comment "${title_${runtime}}, from ${source}, linked into the program.")
	if(field_${runtime} STREQUAL "built-using")
		string(APPEND comment " Its licence asks that its source be offered with the program: it is that of the source package named.")
	endif()
	fold(comment "${comment}" " ")
	string(APPEND paragraphs "
Files: ${files}
Copyright: ${runtime_copyright}
License: ${dep5_${runtime}}
Comment: ${comment}
")
	if(NOT dep5_${runtime} IN_LIST licences)
		list(APPEND licences "${dep5_${runtime}}")
		list(APPEND licensed "${runtime}")
	endif()
endforeach()
foreach(form IN ITEMS doc deb)
	set(copyright "${ours}${paragraphs}")
	foreach(runtime IN LISTS licensed)
		set(text "${text_${runtime}}")
		if(form STREQUAL "deb")
			set(where " On Debian systems, the complete text of the\n ${text_name_${runtime}} can be found in\n /usr/share/common-licenses/${text}.")
		else()
			file(MAKE_DIRECTORY "${OUTPUT}/doc/licenses")
			set(where " The complete text of the ${text_name_${runtime}}\n is in licenses/${text}, beside this file.")
			file(COPY_FILE "/usr/share/common-licenses/${text}" "${OUTPUT}/doc/licenses/${text}")
		endif()
		string(APPEND copyright "
License: ${dep5_${runtime}}
${notice_${runtime}}
 .
${where}${exception_${runtime}}
")
	endforeach()
	file(WRITE "${OUTPUT}/${form}/copyright" "${copyright}")
endforeach()

# The SBOM, in SPDX 2.3's JSON form.
function(json_string out value)
	string(REPLACE "\\" "\\\\" value "${value}")
	string(REPLACE "\"" "\\\"" value "${value}")
	string(REPLACE "\n" "\\n" value "${value}")
	set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
# "Name <address>", as Debian writes a maintainer, the way SPDX writes
# a supplier.
function(spdx_organization out maintainer)
	string(REGEX REPLACE "^(.*[^ ]) *<(.*)>$" "Organization: \\1 (\\2)" organization "${maintainer}")
	json_string(organization "${organization}")
	set(${out} "${organization}" PARENT_SCOPE)
endfunction()
# One package of the SBOM; filesAnalyzed false, since it names no files.
function(spdx_package out id name version supplier licence copyright purpose purl)
	foreach(field IN ITEMS name version licence copyright purpose purl)
		json_string(${field} "${${field}}")
	endforeach()
	spdx_organization(supplier "${supplier}")
	set(${out} "{\"SPDXID\": \"SPDXRef-Package-${id}\", \"name\": ${name}, \"versionInfo\": ${version},
		\"supplier\": ${supplier}, \"downloadLocation\": \"NOASSERTION\", \"filesAnalyzed\": false,
		\"licenseConcluded\": ${licence}, \"licenseDeclared\": ${licence}, \"copyrightText\": ${copyright},
		\"primaryPackagePurpose\": ${purpose},
		\"externalRefs\": [{\"referenceCategory\": \"PACKAGE-MANAGER\", \"referenceType\": \"purl\", \"referenceLocator\": ${purl}}]}"
		PARENT_SCOPE)
endfunction()

file(STRINGS "${COPYRIGHT}" our_copyright REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: " "" our_copyright "${our_copyright}")
file(STRINGS "${COPYRIGHT}" our_licence REGEX "^License: " LIMIT_COUNT 1)
string(REGEX REPLACE "^License: " "" our_licence "${our_licence}")
# The program itself, by the checksum of the file installed, which a
# scanner can match, and a package URL of no registry's: it is ours.
spdx_package(program "${NAME}" "${NAME}" "${VERSION}" "${SUPPLIER}" "${our_licence}"
	"${our_copyright}" APPLICATION "pkg:generic/${NAME}@${VERSION}")
file(SHA256 "${PROGRAM}" checksum)
string(JSON program SET "${program}" checksums "[{\"algorithm\": \"SHA256\", \"checksumValue\": \"${checksum}\"}]")
json_string(file_name "${PROGRAM_PATH}")
string(JSON program SET "${program}" packageFileName "${file_name}")
json_string(source_info "built from ${SOURCE_TARBALL}, published beside the packages")
string(JSON program SET "${program}" sourceInfo "${source_info}")
set(packages "[${program}]")
set(relationships "[{\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"SPDXRef-Package-${NAME}\"}]")

# Debian's package URLs name the distribution that built them, as its
# namespace, and its release, in the distro qualifier.
file(STRINGS /etc/os-release os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
set(distribution "")
set(release "")
foreach(line IN LISTS os_release)
	string(REGEX REPLACE "^[A-Z_]+=\"?([^\"]*)\"?$" "\\1" value "${line}")
	if(line MATCHES "^ID=")
		set(distribution "${value}")
	elseif(line MATCHES "^VERSION_ID=")
		set(release "${value}")
	elseif(line MATCHES "^VERSION_CODENAME=" AND NOT release)
		set(codename "${value}")
	endif()
endforeach()
if(NOT release AND codename)
	set(release "${codename}")
endif()
if(NOT distribution MATCHES "^[a-z0-9._-]+$" OR NOT release MATCHES "^[a-z0-9._-]+$")
	message(FATAL_ERROR "describe-runtimes: /etc/os-release names no distribution and release")
endif()
set(index 1)
foreach(kind IN ITEMS carried linked)
	foreach(runtime IN LISTS ${kind})
		string(MAKE_C_IDENTIFIER "${runtime}" id)
		string(REPLACE "_" "-" id "${id}")
		list(JOIN files_${runtime} ", " files)
		string(REPLACE "+" "%2B" purl_version "${version_${runtime}}")
		spdx_package(package "${id}" "${runtime}" "${version_${runtime}}" "${maintainer_${runtime}}"
			"${spdx_${runtime}}" "${runtime_copyright}" LIBRARY
			"pkg:deb/${distribution}/${runtime}@${purl_version}?arch=source&distro=${distribution}-${release}")
		if(kind STREQUAL "carried")
			set(type STATIC_LINK)
			set(how "linked in from")
		else()
			set(type DYNAMIC_LINK)
			set(how "linked against")
		endif()
		provenance(source "${runtime}")
		json_string(comment "${title_${runtime}}, from ${source}; ${how} ${files}.")
		string(JSON package SET "${package}" comment "${comment}")
		string(JSON packages SET "${packages}" ${index} "${package}")
		string(JSON relationships SET "${relationships}" ${index}
			"{\"spdxElementId\": \"SPDXRef-Package-${NAME}\", \"relationshipType\": \"${type}\", \"relatedSpdxElement\": \"SPDXRef-Package-${id}\"}")
		math(EXPR index "${index} + 1")
	endforeach()
endforeach()

# Made when the last commit was, unless SOURCE_DATE_EPOCH says otherwise.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND COMMIT_TIME)
	set(ENV{SOURCE_DATE_EPOCH} "${COMMIT_TIME}")
endif()
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
spdx_organization(creator "${SUPPLIER}")
set(sbom "{}")
foreach(pair IN ITEMS "spdxVersion;\"SPDX-2.3\"" "dataLicense;\"CC0-1.0\"" "SPDXID;\"SPDXRef-DOCUMENT\""
		"name;\"${NAME}-${VERSION}\""
		"creationInfo;{\"created\": \"${created}\", \"creators\": [${creator}, \"Tool: CMake-${CMAKE_VERSION}\"]}"
		"packages;${packages}" "relationships;${relationships}")
	list(GET pair 0 key)
	list(GET pair 1 value)
	string(JSON sbom SET "${sbom}" "${key}" "${value}")
endforeach()
# The same name for the same document.
string(UUID uuid NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "${sbom}" TYPE SHA1)
string(JSON sbom SET "${sbom}" documentNamespace "\"https://${domain}/spdx/${NAME}-${VERSION}-${uuid}\"")
file(WRITE "${OUTPUT}/doc/${NAME}.spdx.json" "${sbom}\n")
