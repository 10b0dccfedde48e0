// subtract: ask for two whole numbers and write their difference.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace {

// One insertion, so the line reaches standard error in one write and
// never interleaves with another process's.
void report(const std::string &what, const std::string &reason)
{
	std::cerr << "subtract: " + what + ": " + reason + "\n";
}

std::string system_reason(int error)
{
	return error != 0 ? std::generic_category().message(error) : "unknown error";
}

// Pushes out everything written so far; false once standard output has
// failed, after saying why.
bool flush_output()
{
	errno = 0;
	if (std::cout.flush())
		return true;
	report("write error", system_reason(errno));
	return false;
}

// An end of input caused by a failing read() shows as badbit where the
// library reads the descriptor itself, and in the error flag of stdin
// where it reads through C stdio.
bool input_broken()
{
	return std::cin.bad() || std::ferror(stdin) != 0;
}

// Shows the prompt, then reads one number; nullopt, after saying why, if
// there is none to read.
std::optional<int> ask(const char *prompt, const std::string &name)
{
	std::cout << prompt;
	if (!flush_output())
		return std::nullopt;

	errno = 0;
	std::cin >> std::ws;
	if (input_broken()) {
		report("read error", system_reason(errno));
		return std::nullopt;
	}
	if (std::cin.eof()) {
		report(name, "end of input");
		return std::nullopt;
	}

	int number = 0;
	if (std::cin >> number)
		return number;
	if (input_broken()) {
		report("read error", system_reason(errno));
		return std::nullopt;
	}
	// A failed extraction leaves the nearest limit when the digits were
	// there but too many, and zero when there was no number at all.
	constexpr int lowest = std::numeric_limits<int>::min();
	constexpr int highest = std::numeric_limits<int>::max();
	if (number == lowest || number == highest)
		report(name,
		       "out of range (" + std::to_string(lowest) + " to " + std::to_string(highest) + ")");
	else
		report(name, "expected an integer");
	return std::nullopt;
}

} // namespace

int main()
{
	// Lets the streams buffer input themselves instead of going through C
	// stdio byte by byte; std::cin stays tied to std::cout.
	std::ios::sync_with_stdio(false);

	const std::optional<int> first = ask("Enterfirst number : ", "first number");
	if (!first)
		return EXIT_FAILURE;
	const std::optional<int> second = ask("Enter second number : ", "second number");
	if (!second)
		return EXIT_FAILURE;

	// Wide enough for every difference of two ints, so none wraps.
	const std::int64_t difference = std::int64_t{*first} - *second;
	std::cout << *first << '-' << *second << '=' << difference;
	return flush_output() ? EXIT_SUCCESS : EXIT_FAILURE;
}
