#include "read_number.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

constexpr std::int64_t lowest = INT32_MIN;
constexpr std::int64_t highest = INT32_MAX;
// Eleven digits after the leading zeros are past the range already, so a
// run of digits is worked out no further: however long, it costs no more.
constexpr std::size_t digits_past_the_range = 11;
// Where the magnitude stops growing: past the range on either side, as
// -(highest + 2) is below lowest.
constexpr std::int64_t saturated = highest + 2;
static_assert(-saturated < lowest);

// Bytes are told eight at a time, by arithmetic on a word in which no
// byte carries into the next, and so in any byte order: SIMD within a
// register (SWAR), after "Determine if a word has a byte between m and n"
// in Sean Eron Anderson's Bit Twiddling Hacks. A character class is a
// function that sets the high bit of each byte of a word that is in the
// class; a single byte is a word of its own, its other bytes zero.
using Word = std::uint64_t;
constexpr Word ones = 0x0101010101010101;
constexpr Word high_bits = ones * 0x80;

// The high bit of each byte of `word` from `low` to `high`.
template <unsigned low, unsigned high>
constexpr Word within(Word word)
{
	// Below 0x80 each, so that adding at most 0x80 carries out of none.
	static_assert(1 <= low && low <= high && high <= 0x7f);
	const Word low_seven_bits = word & ~high_bits;
	return (low_seven_bits + ones * (0x80 - low)) & ~(low_seven_bits + ones * (0x7f - high)) & ~word &
	       high_bits;
}

// White space: the bytes that the classic locale takes for it.
constexpr Word white_space(Word word)
{
	return within<' ', ' '>(word) | within<'\t', '\r'>(word);
}

constexpr Word zeros(Word word)
{
	return within<'0', '0'>(word);
}

constexpr Word digits(Word word)
{
	return within<'0', '9'>(word);
}

// How many bytes at the start of `bytes` are in the class: a word at a
// time while the whole word is, then byte by byte. The words are taken two
// a turn, each tested on its own. With one a turn, the loop ran up to 40 %
// slower at one of the four places in a cache line where the linker may
// put it, with g++ as with clang; two tested as one, clang makes vector
// code of them and g++ does not, and the two builds part.
std::size_t leading(std::string_view bytes, Word (*in_class)(Word))
{
	const char *const start = bytes.data();
	const char *const end = start + bytes.size();
	const char *p = start;
	for (Word word = 0; end - p >= std::ptrdiff_t{2 * sizeof word}; p += sizeof word) {
		std::memcpy(&word, p, sizeof word);
		if (in_class(word) != high_bits)
			break;
		p += sizeof word;
		std::memcpy(&word, p, sizeof word);
		if (in_class(word) != high_bits)
			break;
	}
	while (p != end && in_class(static_cast<unsigned char>(*p)) != 0)
		++p;
	return static_cast<std::size_t>(p - start);
}

constexpr int end_of_input = -1;

// Takes the run of bytes in the class that starts here, in as many blocks
// as it spans, handing `each` the part that each block holds. Returns the
// byte after the run, which stays in the input, or end_of_input.
template <class Each>
int take_run(Input &input, Word (*in_class)(Word), Each each)
{
	for (;;) {
		const std::string_view buffered = input.buffered();
		if (buffered.empty()) {
			if (!input.refill())
				return end_of_input;
			continue;
		}
		const std::size_t run = leading(buffered, in_class);
		if (run == 0)
			return static_cast<unsigned char>(buffered.front());
		// Not substr, which checks its position: unoptimised, that check
		// calls into libstdc++, which the program otherwise never needs.
		each(std::string_view(buffered.data(), run));
		input.take(run);
	}
}

} // namespace

const char *read_number(Input &input, std::int32_t &number)
{
	int next = take_run(input, white_space, [](std::string_view) {});
	if (next == end_of_input)
		return "end of input";
	const bool negative = next == '-';
	if (next == '-' || next == '+')
		input.take(1);
	bool any_digit = false;
	take_run(input, zeros, [&](std::string_view) { any_digit = true; });
	std::int64_t magnitude = 0;
	take_run(input, digits, [&](std::string_view run) {
		for (const char digit :
		     std::string_view(run.data(), std::min(run.size(), digits_past_the_range)))
			magnitude = std::min(magnitude * 10 + (digit - '0'), saturated);
		any_digit = true;
	});
	const std::int64_t value = negative ? -magnitude : magnitude;
	if (!any_digit)
		return "expected an integer";
	if (value < lowest || value > highest)
		return "out of range (-2147483648 to 2147483647)";
	number = static_cast<std::int32_t>(value);
	return nullptr;
}
