// subtract: ask for two whole numbers and write their difference.
//
// The prompts, "Enterfirst" with no blank included, are exact on purpose:
// scripts match them byte for byte. Do not correct them.

#include "standard_streams.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>

namespace {

// In static storage, so that the input block is in pages that only a read
// touches; on the stack, stack-clash protection would probe every page.
StandardInput standard_input;
StandardOutput standard_output;

// Writes "subtract: what: reason" on standard error. The offset of a file
// on standard input is given back first, as before every write.
void report(const char *what, const char *reason)
{
	standard_input.give_back();
	char line[160];
	const int size = std::snprintf(line, sizeof line, "subtract: %s: %s\n", what, reason);
	write_error_line({line, std::min(static_cast<std::size_t>(size), sizeof line - 1)});
}

// Writes the pieces to standard output and pushes them out; false once
// standard output has failed, after saying why.
template <class... Pieces>
bool write_out(std::ostream &out, const Pieces &...pieces)
{
	standard_input.give_back();
	(out << ... << pieces).flush();
	if (out)
		return true;
	report("write error", std::strerror(standard_output.error()));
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
std::optional<std::int32_t> ask(std::istream &in, std::ostream &out, const char *prompt, const char *name)
{
	if (!write_out(out, prompt))
		return std::nullopt;
	std::int32_t number = 0;
	const char *const why = read_number(in, number);
	if (standard_input.error() != 0)
		report("read error", std::strerror(standard_input.error()));
	else if (why != nullptr)
		report(name, why);
	else
		return number;
	return std::nullopt;
}

} // namespace

int main()
{
	// Their locale is the global one, which stays the classic "C" locale:
	// no environment variable changes how numbers are read or written.
	std::ostream out(&standard_output);
	std::istream in(&standard_input);
	in.tie(&out);

	const std::optional<std::int32_t> first = ask(in, out, "Enterfirst number : ", "first number");
	if (!first)
		return EXIT_FAILURE;
	const std::optional<std::int32_t> second = ask(in, out, "Enter second number : ", "second number");
	if (!second)
		return EXIT_FAILURE;

	// Wide enough for every difference of two 32-bit numbers, so none wraps.
	const std::int64_t difference = std::int64_t{*first} - *second;
	if (!write_out(out, *first, '-', *second, '=', difference))
		return EXIT_FAILURE;
	if (!standard_output.close()) {
		report("write error", std::strerror(standard_output.error()));
		return EXIT_FAILURE;
	}
	return EXIT_SUCCESS;
}
