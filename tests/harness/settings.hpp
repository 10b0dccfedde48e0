// What the suite is told about the program it tests and where it runs:
// the SUBTRACT_* environment variables, or the values that CMake built
// in under the same names.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace child {

// The command that starts the program: the words of SUBTRACT_LAUNCHER, if
// any, then SUBTRACT_PROGRAM.
std::vector<std::string> command();

// The words of SUBTRACT_TEST_LACKS, each naming what the program, as it
// is run here, cannot be given, and why: the one list of them, which the
// cache variable and CONTRIBUTING point to.
struct Lack {
	std::string_view word;
	std::string_view meaning;
};
inline constexpr std::array lack_words{
	Lack{"terminal", "no terminal of its own, as a launcher stands between the program and the terminal"},
	Lack{"descriptors", "not the standard descriptors that a test opens for it, as a launcher keeps "
			    "standard descriptors of its own"},
	Lack{"address-limit", "no small address space (RLIMIT_AS), as the program cannot start in one at "
			      "all, under a sanitizer or an emulator"},
	Lack{"descriptor-limit", "not the standard three descriptors alone (RLIMIT_NOFILE), as the program "
				 "cannot start with them under an emulator, which opens the program itself"},
	Lack{"file-size-limit", "no limit on the size of a file (RLIMIT_FSIZE), as the program writes files "
				"of its own at exit, as a coverage build does"},
	Lack{"signals", "no POSIX signals to stop the program or to ignore, as on Windows"},
	Lack{"volumes", "no volume of its own for each file system, as under Wine, which gives every file of "
			"its drive Z: one volume serial number"},
};

// True when SUBTRACT_TEST_LACKS names `what`, one of the words above.
// Throws where `what`, or a word of the setting, is none of them, so that
// a misspelt word fails rather than means nothing.
bool lacks(std::string_view what);

// The line end the program writes on standard error: "\r\n" where
// SUBTRACT_TEST_LINE_END is crlf, as on Windows, and "\n" otherwise.
std::string line_end();

// The number in the environment variable `name`, or `otherwise` where it
// is unset or empty.
long long number_setting(const char *name, long long otherwise);

// How long any one run or wait may take, from SUBTRACT_TEST_TIMEOUT
// (seconds, default 20).
std::chrono::milliseconds timeout();

// How the program's file is linked, read from its ELF headers: dynamic
// where it names a program interpreter (PT_INTERP), the dynamic loader
// that must open its libraries before it runs; static otherwise, as a
// static PIE is. Unknown where the file is no ELF file of this machine's
// byte order, as on macOS.
enum class Linked { dynamic, statically, unknown };
Linked how_linked(const std::string &program);

// The environment variable `name` set to `value` while this lives, for
// the settings above and for the children started meanwhile; as it was
// before, set or not, at the end.
class Setting {
public:
	Setting(std::string name, const std::string &value);
	Setting(const Setting &) = delete;
	Setting &operator=(const Setting &) = delete;
	~Setting();

private:
	std::string name_;
	std::optional<std::string> before_;
};

} // namespace child
