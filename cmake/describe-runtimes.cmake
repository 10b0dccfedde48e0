# Says what the program carries of other people's code, from the files the
# linker took as its map lists them, and the Debian packages that hold them:
#   cmake -D MAP=subtract.map -D PROGRAM=subtract -D COPYRIGHT=packaging/copyright
#         -D NAME=subtract -D VERSION=1.0.0 -D SUPPLIER="Name <address>"
#         [-D COMMIT_TIME=seconds] -D OUTPUT=folder -P describe-runtimes.cmake
# A static archive that the linker took members from is carried: its source
# package goes into Built-Using, the copyright file and the SBOM. A shared
# library is linked against: it goes into the SBOM alone, since the .deb's
# Depends already names its package. The start-up files that every program
# gets count as neither, as Debian counts them.
#
# Writes into OUTPUT:
#   built-using     the .deb's Built-Using field; empty when nothing is carried
#   doc/            what goes beside the program's documentation: copyright,
#                   NAME.spdx.json, and licenses/ with the licence texts that
#                   copyright refers to
#   deb/copyright   the .deb's copyright file, which refers to the texts in
#                   /usr/share/common-licenses instead
cmake_minimum_required(VERSION 3.25)

foreach(input MAP PROGRAM COPYRIGHT NAME VERSION SUPPLIER OUTPUT)
	if(NOT DEFINED ${input})
		message(FATAL_ERROR "describe-runtimes: ${input} is not set")
	endif()
endforeach()
if(NOT SUPPLIER MATCHES "^[^<]*[^< ] <[^@>]+@([^>]+)>$")
	message(FATAL_ERROR "describe-runtimes: the supplier '${SUPPLIER}' is not a name and <address>")
endif()
# The SBOM's namespace is the supplier's.
set(domain "${CMAKE_MATCH_1}")
if(NOT "${MAP}" IS_NEWER_THAN "${PROGRAM}")
	message(FATAL_ERROR "describe-runtimes: ${MAP} is older than ${PROGRAM}")
endif()

# GNU ld's map has "archive(member)" at the start of a line for each
# member it took, and "LOAD file" for each file it read.
file(STRINGS "${MAP}" lines REGEX "^(/[^ (]+\\.a\\(|LOAD )")
if(NOT lines MATCHES "LOAD ")
	message(FATAL_ERROR "describe-runtimes: ${MAP} is not a map that GNU ld wrote")
endif()
set(archives "")
set(shared "")
foreach(line IN LISTS lines)
	if(line MATCHES "^(/[^ (]+\\.a)\\(")
		set(kind archives)
	elseif(line MATCHES "^LOAD (/.+\\.so(\\.[0-9]+)*)$")
		set(kind shared)
	else()
		continue()
	endif()
	set(path "${CMAKE_MATCH_1}")
	cmake_path(NORMAL_PATH path)
	list(APPEND ${kind} "${path}")
endforeach()
# The linker reads every shared library that the compiler names, but with
# --as-needed the program needs only those it calls: the rest are left out.
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PROGRAM}" RESOLVED_DEPENDENCIES_VAR needed)
set(needed_real "")
foreach(path IN LISTS needed)
	file(REAL_PATH "${path}" real)
	list(APPEND needed_real "${real}")
endforeach()
set(linked_against "")
foreach(path IN LISTS shared)
	file(REAL_PATH "${path}" real)
	if(real IN_LIST needed_real)
		list(APPEND linked_against "${path}")
	endif()
endforeach()
set(shared "${linked_against}")

# Sets KIND to the sorted source packages that hold the files, and for
# each source package P: KIND_files_P, the files, and version_P,
# maintainer_P and binary_P, one binary package of P that holds one.
function(source_packages kind)
	set(sources "")
	foreach(path IN LISTS ARGN)
		# The package database knows a file by the path its package
		# gave it: not that of a link to it, and perhaps under /lib
		# where /lib is now a link to /usr/lib.
		file(REAL_PATH "${path}" real)
		string(REGEX REPLACE "^/usr/" "/" unmerged "${real}")
		foreach(candidate IN ITEMS "${real}" "${unmerged}")
			execute_process(COMMAND dpkg-query -S "${candidate}"
				OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
			if(NOT failed)
				break()
			endif()
		endforeach()
		if(failed OR NOT owner MATCHES "^([^,: ]+(:[a-z0-9-]+)?)[,:]")
			message(FATAL_ERROR "describe-runtimes: no Debian package holds ${path}")
		endif()
		set(binary "${CMAKE_MATCH_1}")
		execute_process(COMMAND dpkg-query -W
			"-f=\${source:Package}\n\${source:Version}\n\${Maintainer}" "${binary}"
			OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
		string(REPLACE "\n" ";" fields "${fields}")
		list(GET fields 0 source)
		list(APPEND sources "${source}")
		list(APPEND ${kind}_files_${source} "${path}")
		list(GET fields 1 version_${source})
		list(GET fields 2 maintainer_${source})
		foreach(variable IN ITEMS ${kind}_files_${source} version_${source} maintainer_${source})
			set(${variable} "${${variable}}" PARENT_SCOPE)
		endforeach()
		set(binary_${source} "${binary}" PARENT_SCOPE)
	endforeach()
	list(REMOVE_DUPLICATES sources)
	list(SORT sources)
	set(${kind} "${sources}" PARENT_SCOPE)
endfunction()

foreach(files IN ITEMS archives shared)
	list(REMOVE_DUPLICATES ${files})
	list(SORT ${files})
endforeach()
source_packages(carried ${archives})
source_packages(linked ${shared})
foreach(source IN LISTS carried)
	list(REMOVE_ITEM linked "${source}")
endforeach()

# What each runtime is and its licence, in the copyright format's names
# and in SPDX's. A runtime not named here stops the build: its licence
# has to be read, not guessed.
function(describe_runtime source)
	if(source STREQUAL "glibc")
		set(title "The GNU C Library")
		set(dep5 "LGPL-2.1+")
		set(spdx "LGPL-2.1-or-later")
		set(text LGPL-2.1)
		set(text_name "GNU Lesser General Public License version 2.1")
		set(notice [[
 The GNU C Library is free software; you can redistribute it and/or modify
 it under the terms of the GNU Lesser General Public License as published by
 the Free Software Foundation; either version 2.1 of the License, or (at your
 option) any later version.]])
		set(exception "")
	elseif(source MATCHES "^gcc-[0-9]+$")
		set(title "GCC's runtime libraries")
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
		string(REGEX REPLACE ":.*" "" package "${binary_${source}}")
		file(READ "/usr/share/doc/${package}/copyright" gcc_copyright)
		if(NOT gcc_copyright MATCHES "\nGCC RUNTIME LIBRARY EXCEPTION\n.*\n2\\. No Weakening of GCC Copyleft\\.\n\n[^\n]+(\n[^\n]+)*")
			message(FATAL_ERROR "describe-runtimes: no GCC Runtime Library Exception in /usr/share/doc/${package}/copyright")
		endif()
		string(STRIP "${CMAKE_MATCH_0}" exception)
		string(REGEX REPLACE "\n\n" "\n.\n" exception "${exception}")
		string(REPLACE "\n" "\n " exception "${exception}")
		set(exception "\n .\n ${exception}")
	else()
		message(FATAL_ERROR "describe-runtimes: the licence of ${source} is not known here")
	endif()
	foreach(variable IN ITEMS title dep5 spdx text text_name notice exception)
		set(${variable}_${source} "${${variable}}" PARENT_SCOPE)
	endforeach()
endfunction()
foreach(source IN LISTS carried linked)
	describe_runtime("${source}")
endforeach()

set(runtime_copyright "Free Software Foundation, Inc., and others")

# Built-Using, as Debian's policy writes it.
set(built_using "")
foreach(source IN LISTS carried)
	list(APPEND built_using "${source} (= ${version_${source}})")
endforeach()
list(JOIN built_using ", " built_using)
file(REMOVE_RECURSE "${OUTPUT}")
file(WRITE "${OUTPUT}/built-using" "${built_using}")

# The copyright file: ours, then a paragraph for each runtime carried,
# whose Files are those the linker took, then their licences. The two
# forms differ in where the licence texts are.
file(READ "${COPYRIGHT}" ours)
set(paragraphs "")
set(licences "")
set(licensed "")
foreach(source IN LISTS carried)
	list(JOIN carried_files_${source} "\n " files)
	string(REGEX REPLACE "(^|\n )/" "\\1" files "${files}")
	string(APPEND paragraphs "
Files: ${files}
Copyright: ${runtime_copyright}
License: ${dep5_${source}}
Comment: ${title_${source}}, from Debian's source package ${source}
 ${version_${source}}, linked into the program.
")
	if(NOT dep5_${source} IN_LIST licences)
		list(APPEND licences "${dep5_${source}}")
		list(APPEND licensed "${source}")
	endif()
endforeach()
foreach(form IN ITEMS doc deb)
	set(copyright "${ours}${paragraphs}")
	foreach(source IN LISTS licensed)
		set(text "${text_${source}}")
		if(form STREQUAL "deb")
			set(where " On Debian systems, the complete text of the\n ${text_name_${source}} can be found in\n /usr/share/common-licenses/${text}.")
		else()
			file(MAKE_DIRECTORY "${OUTPUT}/doc/licenses")
			set(where " The complete text of the ${text_name_${source}}\n is in licenses/${text}, beside this file.")
			file(COPY_FILE "/usr/share/common-licenses/${text}" "${OUTPUT}/doc/licenses/${text}")
		endif()
		string(APPEND copyright "
License: ${dep5_${source}}
${notice_${source}}
 .
${where}${exception_${source}}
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
function(spdx_package out id name version supplier licence copyright purpose)
	foreach(field IN ITEMS name version licence copyright purpose)
		json_string(${field} "${${field}}")
	endforeach()
	spdx_organization(supplier "${supplier}")
	set(${out} "{\"SPDXID\": \"SPDXRef-Package-${id}\", \"name\": ${name}, \"versionInfo\": ${version},
		\"supplier\": ${supplier}, \"downloadLocation\": \"NOASSERTION\", \"filesAnalyzed\": false,
		\"licenseConcluded\": ${licence}, \"licenseDeclared\": ${licence}, \"copyrightText\": ${copyright},
		\"primaryPackagePurpose\": ${purpose}}" PARENT_SCOPE)
endfunction()

file(STRINGS "${COPYRIGHT}" our_copyright REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: " "" our_copyright "${our_copyright}")
file(STRINGS "${COPYRIGHT}" our_licence REGEX "^License: " LIMIT_COUNT 1)
string(REGEX REPLACE "^License: " "" our_licence "${our_licence}")
spdx_package(program "${NAME}" "${NAME}" "${VERSION}" "${SUPPLIER}" "${our_licence}"
	"${our_copyright}" APPLICATION)
set(packages "[${program}]")
set(relationships "[{\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"SPDXRef-Package-${NAME}\"}]")

# Debian's package URLs name the distribution that built them.
file(STRINGS /etc/os-release distribution REGEX "^ID=\"?[a-z0-9._-]+\"?$" LIMIT_COUNT 1)
if(NOT distribution MATCHES "^ID=\"?([^\"]+)")
	message(FATAL_ERROR "describe-runtimes: /etc/os-release names no distribution")
endif()
set(distribution "${CMAKE_MATCH_1}")
set(index 1)
foreach(kind IN ITEMS carried linked)
	foreach(source IN LISTS ${kind})
		string(MAKE_C_IDENTIFIER "${source}" id)
		string(REPLACE "_" "-" id "${id}")
		list(JOIN ${kind}_files_${source} ", " files)
		spdx_package(runtime "${id}" "${source}" "${version_${source}}" "${maintainer_${source}}"
			"${spdx_${source}}" "${runtime_copyright}" LIBRARY)
		if(kind STREQUAL "carried")
			set(type STATIC_LINK)
			set(how "linked in from")
		else()
			set(type DYNAMIC_LINK)
			set(how "linked against")
		endif()
		json_string(comment "${title_${source}}, from Debian's source package; ${how} ${files}.")
		string(JSON runtime SET "${runtime}" comment "${comment}")
		string(REPLACE "+" "%2B" purl_version "${version_${source}}")
		json_string(purl "pkg:deb/${distribution}/${source}@${purl_version}?arch=source")
		string(JSON runtime SET "${runtime}" externalRefs
			"[{\"referenceCategory\": \"PACKAGE-MANAGER\", \"referenceType\": \"purl\", \"referenceLocator\": ${purl}}]")
		string(JSON packages SET "${packages}" ${index} "${runtime}")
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
