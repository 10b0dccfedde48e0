// What the suite is told about the program it tests and where it runs:
// the SUBTRACT_* environment variables, or the values that CMake built
// in under the same names.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace child {

// The command that starts the program: the words of SUBTRACT_LAUNCHER, if
// any, then SUBTRACT_PROGRAM.
std::vector<std::string> command();

// True when SUBTRACT_TEST_LACKS names `what` among the things that the
// program, as it is run here, cannot be given: "terminal" (a launcher
// stands between it and the terminal), "descriptors" (the launcher keeps
// standard descriptors of its own), "address-limit" (it cannot start in a
// small address space at all, as under a sanitizer or an emulator),
// "descriptor-limit" (it cannot start with the standard three alone, as
// under an emulator, which opens the program itself),
// "file-size-limit" (it writes files of its own, as a coverage build does
// at exit), "signals" (it has no POSIX signals to ignore, as on Windows)
// and "volumes" (files on two file systems may be on one volume to it, as
// to Wine, which gives every file of its drive Z: one serial number).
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
