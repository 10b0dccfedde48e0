# shellcheck shell=sh
# What the checks in packaging/ share; each sources this first. It moves
# to the top of the checkout, and makes a scratch folder that goes when
# the check ends: nothing else is left on the machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck disable=SC2034 # arch and expected are for the checks
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The flags each build is given are the check's own, none of the caller's.
unset CPPFLAGS CFLAGS CXXFLAGS LDFLAGS
version=$(sed -n 's/^[[:space:]]*VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
source_tarball=subtract-$version-source.tar.gz
jobs=6
# shellcheck disable=SC2034
expected='Enterfirst number : Enter second number : 2147483647--1=2147483648'

fail() {
	echo "packaging: $*" >&2
	exit 1
}
step() {
	echo "packaging: $*"
}
# Fails where the work tree has changes not committed: the packages are
# built of the last commit, and would not hold them.
committed() {
	[ -z "$(git status --porcelain --untracked-files=no)" ] ||
		fail "the work tree has changes not committed: commit or stash them first"
}
# The source tarball, as the package workflow makes it (git archive of
# the last commit), at "$scratch/$source_tarball".
make_source_tarball() {
	committed
	git archive --format=tar.gz "--prefix=subtract-$version/" -o "$scratch/$source_tarball" HEAD
}
# The shared libraries that PROGRAM needs, one a line.
needed() {
	readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}
# Fails unless PROGRAM, built as WHAT, needs the C library alone.
needs_libc_alone() {
	[ "$(needed "$1")" = libc.so.6 ] || fail "$2 needs $(needed "$1" | tr '\n' ' ')not libc.so.6 alone"
	echo "  $2: NEEDED libc.so.6"
}
# Fails unless PROGRAM, built as WHAT, is hardened as hardening-check
# judges, with OPTIONS. Debian's C start-up files carry no CET marking, so
# no program linked here gets one: that test is left out.
hardened() {
	program=$1 what=$2
	shift 2
	hardening-check --nocfprotection --quiet "$@" "$program" || fail "$what is not hardened"
	echo "  $what: hardened"
}
# The words of FLAGS that match PATTERN, on one line.
words() {
	(
		set -f
		# shellcheck disable=SC2086 # the flags are words
		printf '%s\n' $1 | grep -E -- "$2" | tr '\n' ' '
	)
}
# The compile line of src/main.cpp in a verbose build's LOG.
compile_line() {
	grep -E ' -c [^ ]*src/main\.cpp$' "$1" | head -1
}
# Fails unless COMPILE, the compile line of src/main.cpp in the build
# named WHAT, sets the optimisation level and _FORTIFY_SOURCE with the
# words OPTIMISATION and FORTIFY exactly, in this order, and no others.
flags_are() {
	if [ "$(words "$1" '^-O')" != "$(words "$2" '^-O')" ] ||
		[ "$(words "$1" '_FORTIFY_SOURCE')" != "$(words "$3" '_FORTIFY_SOURCE')" ]; then
		fail "$4 compiles src/main.cpp with other -O or _FORTIFY_SOURCE than '$2 $3': $1"
	fi
	echo "  $4 compiles src/main.cpp as: $1"
}

# Fails unless the ctest LOG shows the full suite passing, not the plain
# build's two tests alone.
full_suite_passed() {
	count=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$1" | tail -1)
	[ "${count:-0}" -gt 2 ] || fail "$2 did not pass the full suite: see $1"
	echo "  $2 passed the full suite: $count tests"
}
# Builds the source tarball in FOLDER as a distribution's recipe does:
# unpacked, configured by the COMMAND given (with -S and -B after it),
# then a verbose build, the full suite and a DESTDIR install, each logged
# beside FOLDER; fails unless the program needs the C library alone, the
# full suite passed, and the install under the prefix /usr holds
# upstream's files alone, as the distribution named WHO builds them.
distribution_build() {
	folder=$1 who=$2
	shift 2
	make_source_tarball
	mkdir -p "$folder"
	tar -xzf "$scratch/$source_tarball" -C "$folder" --strip-components=1
	"$@" -DSUBTRACT_BUILD_TESTS=ON -S "$folder" -B "$folder/build" >"$folder.configure.log" 2>&1 ||
		fail "configure failed: see $folder.configure.log"
	cmake --build "$folder/build" -j "$jobs" --verbose >"$folder.build.log" 2>&1 ||
		fail "the build failed: see $folder.build.log"
	ctest --test-dir "$folder/build" --output-on-failure -j "$jobs" >"$folder.test.log" 2>&1 ||
		fail "ctest failed: see $folder.test.log"
	DESTDIR=$folder.installed cmake --install "$folder/build" >/dev/null
	needs_libc_alone "$folder/build/subtract" "$who's program"
	full_suite_passed "$folder.test.log" "$who's build"
	(cd "$folder.installed" && find . ! -type d | sed 's|^\./||' | sort) >"$folder.files"
	printf '%s\n' usr/bin/subtract usr/share/man/man1/subtract.1 | diff -u - "$folder.files" >&2 ||
		fail "$who's build installs (+) other files than these (-)"
	echo "  $who's build installs: $(tr '\n' ' ' <"$folder.files")"
}

# Runs reprotest in FOLDER with the ARGUMENTS given, twice under every
# variation it can make here, its log at LOG; fails, showing it, unless
# what it builds is the same bit for bit. user_group is left out: it
# needs other accounts set up for it, and a .zip holds the user id of
# whoever made it, as CMake writes it. Varying the host and domain names
# takes a user namespace, which a chroot or a container may refuse; there
# that variation alone is left out, and said.
reproducible() {
	folder=$1 log=$2
	shift 2
	no_host=
	if ! unshare -r --uts true 2>/dev/null; then
		no_host=--vary=-domain_host
		echo "packaging: no user namespace here: reprotest leaves the host and domain names as they are"
	fi
	# shellcheck disable=SC2086 # no variation, or one
	(cd "$folder" && reprotest --vary=-user_group $no_host --min-cpus=2 "$@" >"$log" 2>&1) || {
		cat "$log" >&2
		fail "reprotest found the packages of $folder unreproducible"
	}
}

# Fedora's build: %build_cxxflags and %build_ldflags (redhat-rpm-config's
# macros, x86_64) as %set_build_flags exports them. Their -specs= files
# are redhat-rpm-config's alone: what redhat-hardened-cc1 and
# redhat-hardened-ld add, -fPIE and -pie, is written out at the end of
# each; annobin's notes are left out.
fedora_cxxflags=$(printf '%s' '-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall
	-Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS
	-fstack-protector-strong -m64 -march=x86-64 -mtune=generic -fasynchronous-unwind-tables
	-fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer
	-fPIE' | tr -s '[:space:]' ' ')
fedora_ldflags='-Wl,-z,relro -Wl,--as-needed -Wl,-z,pack-relative-relocs -Wl,-z,now -Wl,--build-id=sha1 -pie'
# Configures as Fedora's %cmake does, with the arguments given: its
# options (macros.cmake of Fedora's cmake package), its build type, and
# its generator, given as CMAKE_GENERATOR for the space in its name.
fedora_configure() {
	CFLAGS=$fedora_cxxflags CXXFLAGS=$fedora_cxxflags LDFLAGS=$fedora_ldflags CMAKE_GENERATOR='Unix Makefiles' \
		cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_FLAGS_RELEASE:STRING=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE:STRING=-DNDEBUG \
		-DCMAKE_Fortran_FLAGS_RELEASE:STRING=-DNDEBUG -DCMAKE_VERBOSE_MAKEFILE:BOOL=ON \
		-DCMAKE_INSTALL_DO_STRIP:BOOL=OFF -DCMAKE_INSTALL_PREFIX:PATH=/usr \
		-DCMAKE_INSTALL_LIBDIR:PATH=/usr/lib64 -DINCLUDE_INSTALL_DIR:PATH=/usr/include \
		-DLIB_INSTALL_DIR:PATH=/usr/lib64 -DSYSCONF_INSTALL_DIR:PATH=/etc \
		-DSHARE_INSTALL_PREFIX:PATH=/usr/share -DLIB_SUFFIX=64 -DBUILD_SHARED_LIBS:BOOL=ON "$@"
}
# Arch's build: makepkg.conf's CXXFLAGS and LDFLAGS (pacman's, x86_64),
# with LTOFLAGS, as options=(lto) adds them. Arch's gcc is configured
# with --enable-default-pie and --enable-default-ssp, so that makepkg.conf
# leaves out what those give and Debian's gcc does not: the stack
# protector, written out at the end.
arch_cxxflags=$(printf '%s' '-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3
	-Wformat -Werror=format-security -fstack-clash-protection -fcf-protection
	-fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -Wp,-D_GLIBCXX_ASSERTIONS -flto=auto
	-fstack-protector-strong' | tr -s '[:space:]' ' ')
arch_ldflags='-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs -flto=auto'
# Configures as Arch's CMake package guidelines do, with the arguments
# given: CMAKE_BUILD_TYPE=None, so that makepkg's flags alone decide, and
# the prefix /usr.
arch_configure() {
	CXXFLAGS=$arch_cxxflags LDFLAGS=$arch_ldflags \
		cmake -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -Wno-dev "$@"
}
