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
#include <string_view>

namespace {

// In static storage: on the stack, stack-clash protection would probe
// every page of the input block, touched or not.
StandardInput standard_input;
StandardOutput standard_output;

// Writes "subtract: what: reason" on standard error. The offset of a file
// on standard input is given back first, as before every write; this
// line says enough if that fails too.
void report(const char *what, const char *reason)
{
	(void)standard_input.give_back();
	char line[160];
	const int size = std::snprintf(line, sizeof line, "subtract: %s: %s\n", what, reason);
	write_error_line({line, std::min(static_cast<std::size_t>(size), sizeof line - 1)});
}

// Writes the pieces to standard output and pushes them out; false once
// standard output has failed, after saying why.
template <class... Pieces>
bool write_out(std::ostream &out, const Pieces &...pieces)
{
	if (!standard_input.give_back()) {
		report("read error", std::strerror(standard_input.error()));
		return false;
	}
	(out << ... << pieces).flush();
	if (out)
		return true;
	report("write error", std::strerror(standard_output.error()));
	return false;
}

constexpr std::int64_t lowest = INT32_MIN;
constexpr std::int64_t highest = INT32_MAX;
using traits = std::istream::traits_type;

// Bytes are told eight at a time, by arithmetic on a word in which no
// byte carries into the next, and so in any byte order. A kind of byte is
// a function that sets the top bit of each byte of a word that is of the
// kind; a single byte is a word of its own, its other bytes zero.
using Word = std::uint64_t;
constexpr Word ones = 0x0101010101010101;
constexpr Word tops = ones * 0x80;

// The top bit of each byte of `word` from `low` to `high`, which lie from
// 1 to 0x7f.
constexpr Word within(Word word, Word low, Word high)
{
	// Below 0x80 each, so that adding at most 0x80 carries out of none.
	const Word seven = word & ~tops;
	return (seven + ones * (0x80 - low)) & ~(seven + ones * (0x7f - high)) & ~word & tops;
}

// The six bytes that the classic locale takes for white space.
constexpr Word white_space(Word word)
{
	return within(word, ' ', ' ') | within(word, '\t', '\r');
}

constexpr Word zeros(Word word)
{
	return within(word, '0', '0');
}

constexpr Word digits(Word word)
{
	return within(word, '0', '9');
}

// How many bytes at the start of `bytes` are of the kind: a word at a
// time while the whole word is, then byte by byte.
std::size_t leading(std::string_view bytes, Word (*kind)(Word))
{
	const char *const start = bytes.data();
	const char *const end = start + bytes.size();
	const char *p = start;
	for (Word word = 0; end - p >= std::ptrdiff_t{sizeof word}; p += sizeof word) {
		std::memcpy(&word, p, sizeof word);
		if (kind(word) != tops)
			break;
	}
	while (p != end && kind(static_cast<unsigned char>(*p)) != 0)
		++p;
	return static_cast<std::size_t>(p - start);
}

// Takes the run of bytes of the kind that starts here, in as many blocks
// as it spans, handing `each` the part that each block holds. Returns the
// byte after the run, which stays in the input, or the end of the input.
template <class Each>
traits::int_type take_run(StandardInput &input, Word (*kind)(Word), Each each)
{
	// sgetc() reads the next block once every byte held is taken.
	while (input.sgetc() != traits::eof()) {
		const std::string_view held = input.held();
		const std::size_t run = leading(held, kind);
		if (run == 0)
			return traits::to_int_type(held.front());
		each(held.substr(0, run));
		input.take(run);
	}
	return traits::eof();
}

// Formatted extraction of a decimal int in the classic locale, done here
// so that every standard library reads alike and in the same memory,
// however many digits there are. The sentry flushes the tie; then come
// white space, an optional sign and digits up to the first byte that is
// not one, which stays in the input. Each run is scanned where the block
// holds it. The stream's state is set as the library's own extraction
// sets it. Returns why there is no number, or nullptr when there is one.
const char *read_number(std::istream &in, StandardInput &input, std::int32_t &number)
{
	const std::istream::sentry ready(in, /*noskipws=*/true);
	if (!ready)
		return "end of input";
	traits::int_type c = take_run(input, white_space, [](std::string_view) {});
	if (c == traits::eof()) {
		in.setstate(std::ios::eofbit | std::ios::failbit);
		return "end of input";
	}
	const bool negative = c == '-';
	if (c == '-' || c == '+')
		input.sbumpc();
	// Leading zeros add nothing, and eleven digits after them are past the
	// range already, so a run is worked out no further: however long, it
	// costs no more. The magnitude saturates past the range on either
	// side.
	bool any_digit = false;
	c = take_run(input, zeros, [&](std::string_view) { any_digit = true; });
	std::int64_t magnitude = 0;
	// Once at the end of the input, no more reads: at a terminal, another
	// would wait for another end of file. With eofbit set, later reads too
	// fail at once.
	if (c != traits::eof()) {
		c = take_run(input, digits, [&](std::string_view run) {
			for (const char digit : run.substr(0, 11))
				magnitude = std::min(magnitude * 10 + (digit - '0'), highest + 2);
			any_digit = true;
		});
	}
	if (c == traits::eof())
		in.setstate(std::ios::eofbit);
	const std::int64_t value = negative ? -magnitude : magnitude;
	const char *const why = !any_digit ? "expected an integer"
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
	const char *const why = read_number(in, standard_input, number);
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
