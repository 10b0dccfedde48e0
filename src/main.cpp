// subtract: ask for two whole numbers and write their difference.
//
// The prompts, "Enterfirst" with no blank included, are exact on purpose:
// scripts match them byte for byte. Do not correct them.

#include "standard_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <istream>
#include <locale>
#include <optional>

namespace {

// Writes "subtract: what: reason" in one piece, so that it never
// interleaves with another process's output. It is built on the stack and
// goes out through C stdio's unbuffered stderr: nothing is allocated.
void report(const char *what, const char *reason)
{
	char line[160];
	std::snprintf(line, sizeof line, "subtract: %s: %s\n", what, reason);
	std::fputs(line, stderr);
}

const char *system_reason(int error)
{
	return error != 0 ? std::strerror(error) : "unknown error";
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

constexpr std::int64_t lowest = INT32_MIN;
constexpr std::int64_t highest = INT32_MAX;

// Formatted extraction of a decimal int in the classic locale, done here
// so that every standard library reads alike and in the same memory,
// however many digits there are: the sentry flushes the tie and skips
// white space; then an optional sign, and digits up to the first byte that
// is not one, which stays in the input. As the library's own, it sets
// failbit with no digits, and with the nearest limit out of range.
std::istream &read_number(std::istream &in, std::int32_t &number)
{
	const std::istream::sentry ready(in);
	if (!ready)
		return in;
	std::streambuf &input = *in.rdbuf();
	std::istream::int_type c = input.sgetc();
	const bool negative = c == '-';
	if (c == '-' || c == '+')
		c = input.snextc();
	// Saturates past the range on either side, so that no count of digits
	// can overflow it.
	std::int64_t magnitude = 0;
	bool digits = false;
	for (; c >= '0' && c <= '9'; c = input.snextc()) {
		magnitude = std::min(magnitude * 10 + (c - '0'), highest + 2);
		digits = true;
	}
	std::ios::iostate state = c == std::istream::traits_type::eof() ? std::ios::eofbit : std::ios::goodbit;
	const std::int64_t value = negative ? -magnitude : magnitude;
	if (!digits) {
		number = 0;
		state |= std::ios::failbit;
	} else if (value < lowest || value > highest) {
		number = static_cast<std::int32_t>(value < 0 ? lowest : highest);
		state |= std::ios::failbit;
	} else {
		number = static_cast<std::int32_t>(value);
	}
	in.setstate(state);
	return in;
}

// Shows the prompt, then reads one number; nullopt, after saying why, if
// there is none to read.
std::optional<std::int32_t> ask(std::istream &in, const StandardInput &input, const char *prompt,
				const char *name)
{
	std::cout << prompt;
	if (!flush_output())
		return std::nullopt;

	std::int32_t number = 0;
	const bool at_end = (in >> std::ws).eof();
	const bool read = !at_end && read_number(in, number);
	if (input.error() != 0)
		report("read error", system_reason(input.error()));
	else if (read)
		return number;
	else if (at_end)
		report(name, "end of input");
	else if (number == lowest || number == highest)
		report(name, "out of range (-2147483648 to 2147483647)");
	else
		report(name, "expected an integer");
	return std::nullopt;
}

} // namespace

int main()
{
	StandardInput input;
	std::istream in(&input);
	in.imbue(std::locale::classic());
	in.tie(&std::cout);

	const std::optional<std::int32_t> first = ask(in, input, "Enterfirst number : ", "first number");
	if (!first)
		return EXIT_FAILURE;
	const std::optional<std::int32_t> second = ask(in, input, "Enter second number : ", "second number");
	if (!second)
		return EXIT_FAILURE;

	// Wide enough for every difference of two 32-bit numbers, so none wraps.
	const std::int64_t difference = std::int64_t{*first} - *second;
	std::cout << *first << '-' << *second << '=' << difference;
	return flush_output() ? EXIT_SUCCESS : EXIT_FAILURE;
}
