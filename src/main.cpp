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

// Writes the pieces to standard output and pushes them out; false once
// standard output has failed, after saying why.
template <class... Pieces>
bool write_out(const Pieces &...pieces)
{
	errno = 0;
	(std::cout << ... << pieces).flush();
	if (std::cout)
		return true;
	report("write error", std::strerror(errno));
	return false;
}

constexpr std::int64_t lowest = INT32_MIN;
constexpr std::int64_t highest = INT32_MAX;

// Formatted extraction of a decimal int in the classic locale, done here
// so that every standard library reads alike and in the same memory,
// however many digits there are. The sentry flushes the tie and skips
// white space; then come an optional sign and digits up to the first byte
// that is not one, which stays in the input. The stream's state is set as
// the library's own extraction sets it. Returns why there is no number, or
// nullptr when there is one.
const char *read_number(std::istream &in, std::int32_t &number)
{
	const std::istream::sentry ready(in);
	if (!ready)
		return "end of input";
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
	// At the end of the input, later reads fail at once, with no wait for
	// another end of file typed at a terminal.
	if (c == std::istream::traits_type::eof())
		in.setstate(std::ios::eofbit);
	const std::int64_t value = negative ? -magnitude : magnitude;
	const char *const why = !digits ? "expected an integer"
				: value < lowest || value > highest
					? "out of range (-2147483648 to 2147483647)"
					: nullptr;
	if (why != nullptr)
		in.setstate(std::ios::failbit);
	else
		number = static_cast<std::int32_t>(value);
	return why;
}

// Shows the prompt, then reads one number; nullopt, after saying why, if
// there is none to read.
std::optional<std::int32_t> ask(std::istream &in, const StandardInput &input, const char *prompt,
				const char *name)
{
	if (!write_out(prompt))
		return std::nullopt;
	std::int32_t number = 0;
	const char *const why = read_number(in, number);
	if (input.error() != 0)
		report("read error", std::strerror(input.error()));
	else if (why != nullptr)
		report(name, why);
	else
		return number;
	return std::nullopt;
}

// In static storage, so that its block is in pages that only a read
// touches; on the stack, stack-clash protection would probe every page.
StandardInput standard_input;

} // namespace

int main()
{
	// Its locale is the global one, which stays the classic "C" locale: no
	// environment variable changes how white space is told.
	std::istream in(&standard_input);
	in.tie(&std::cout);

	const std::optional<std::int32_t> first =
		ask(in, standard_input, "Enterfirst number : ", "first number");
	if (!first)
		return EXIT_FAILURE;
	const std::optional<std::int32_t> second =
		ask(in, standard_input, "Enter second number : ", "second number");
	if (!second)
		return EXIT_FAILURE;

	// Wide enough for every difference of two 32-bit numbers, so none wraps.
	const std::int64_t difference = std::int64_t{*first} - *second;
	return write_out(*first, '-', *second, '=', difference) ? EXIT_SUCCESS : EXIT_FAILURE;
}
