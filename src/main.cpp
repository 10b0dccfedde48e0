// subtract: ask for two whole numbers and write their difference.
//
// The prompts, "Enterfirst" with no blank included, are exact on purpose:
// scripts match them byte for byte. Do not correct them.

#include "read_number.hpp"
#include "standard_io.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// In static storage: on the stack, stack-clash protection would probe
// every page of the input's buffer, touched or not.
constinit Input standard_input(0);
// Tied to the input, so that the rest of a file on it is given back
// before each write.
constinit Output standard_output(1, standard_input);

// Says what went wrong on standard error.
void report(std::string_view what, std::string_view reason)
{
	write_error(standard_input, what, reason);
}

// Writes the pieces to standard output and pushes them out, so that each
// is out before the program next waits for input; false once standard
// output has failed, or the input's offset could not be given back
// before it, after saying why.
template <class... Pieces>
bool write_out(const Pieces &...pieces)
{
	(standard_output.write(pieces), ...);
	if (standard_output.flush())
		return true;
	const bool giving_back_failed = standard_input.error() != 0;
	report(giving_back_failed ? "read error" : "write error", std::strerror(standard_output.error()));
	return false;
}

// Shows the prompt, then reads one number; nullopt, after saying why, if
// there is none to read.
std::optional<std::int32_t> ask(std::string_view prompt, std::string_view name)
{
	if (!write_out(prompt))
		return std::nullopt;
	std::int32_t number = 0;
	const char *const why = read_number(standard_input, number);
	if (standard_input.error() != 0)
		report("read error", std::strerror(standard_input.error()));
	else if (why != nullptr)
		report(name, why);
	else
		return number;
	return std::nullopt;
}

} // namespace

// Declared by libstdc++ 12 on, in its verbose assertions; older ones
// check inline and need no library for it.
#if defined(_GLIBCXX_ASSERTIONS) && defined(_GLIBCXX_VERBOSE_ASSERT) && _GLIBCXX_RELEASE >= 12
// libstdc++ calls this when one of its checks fails. Its own definition
// is in libstdc++.so.6, which the program would then need for it alone:
// this one, which says as much and stops, keeps it needing the C library
// only. std::unreachable() calls it with no condition.
// NOLINTNEXTLINE(bugprone-reserved-identifier): libstdc++'s own name
void std::__glibcxx_assert_fail(const char * /*file*/, int /*line*/, const char *function,
				const char *condition) noexcept
{
	report(function != nullptr ? function : "assertion",
	       condition != nullptr ? condition : "undefined behaviour detected");
	std::abort();
}
#endif

int main()
{
	standard_input.set_binary_mode();
	// Refused before anything is read or written, as cat refuses it, and
	// even when the file holds nothing: the first prompt would be read.
	// Where the system cannot tell, the output is not written on a guess.
	const InputFile same = standard_output.is_input_file();
	if (same != InputFile::no) {
		report(same == InputFile::output_unknown ? "standard output" : "standard input",
		       same == InputFile::yes ? "input file is output file"
					      : std::strerror(standard_output.error()));
		return EXIT_FAILURE;
	}
	const std::optional<std::int32_t> first = ask("Enterfirst number : ", "first number");
	if (!first)
		return EXIT_FAILURE;
	const std::optional<std::int32_t> second = ask("Enter second number : ", "second number");
	if (!second)
		return EXIT_FAILURE;

	// Wide enough for every difference of two 32-bit numbers, so none wraps.
	const std::int64_t difference = std::int64_t{*first} - *second;
	if (!write_out(std::int64_t{*first}, '-', std::int64_t{*second}, '=', difference))
		return EXIT_FAILURE;
	if (!standard_output.close()) {
		report("write error", std::strerror(standard_output.error()));
		return EXIT_FAILURE;
	}
	return EXIT_SUCCESS;
}
