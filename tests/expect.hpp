// What the program writes, and how the tests check it and name their
// cases, shared by the tests.
#pragma once

#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace expect {

inline const std::string first_prompt = "Enterfirst number : ";
inline const std::string second_prompt = "Enter second number : ";
inline const std::string prompts = first_prompt + second_prompt;

inline std::string error(const std::string &what)
{
	return "subtract: " + what + child::line_end();
}

// What the program wrote, after the NUL bytes that filled its standard
// output before it started (Redirect::room).
inline std::string after_filler(const std::string &out)
{
	return out.substr(std::min(out.find_first_not_of('\0'), out.size()));
}

// The same run, its output taken after the filler.
inline child::Result after_filler(child::Result r)
{
	r.out = after_filler(r.out);
	return r;
}

inline const std::string range = "out of range (-2147483648 to 2147483647)";

// The bytes that the reading rules skip as white space, in the manual's
// order. Every test of white space takes them from here: the reader's
// oracle and runs, the long runs of the dialogues and the bytes that end
// them, the property test's model and generator, and the fuzzer's seed.
inline constexpr std::string_view white_space = " \t\n\v\f\r";

// The value of a number that the reading rules take, an optional sign and
// decimal digits: nothing where it lies outside the range. Past ten
// digits that are not leading zeros, no value fits.
inline std::optional<std::int32_t> value_of(std::string_view number)
{
	const bool negative = number.starts_with('-');
	const std::size_t sign = negative || number.starts_with('+') ? 1 : 0;
	const std::string_view digits =
		number.substr(std::min(number.find_first_not_of('0', sign), number.size()));
	if (digits.size() > 10)
		return std::nullopt;
	const std::int64_t magnitude = digits.empty() ? 0 : std::stoll(std::string(digits));
	const std::int64_t value = negative ? -magnitude : magnitude;
	if (value < INT32_MIN || value > INT32_MAX)
		return std::nullopt;
	return static_cast<std::int32_t>(value);
}

// What a run of the program must give: its standard output and error,
// byte for byte, and how it ended: with an exit status or, where
// `signal` is not 0, killed by that signal.
struct Outcome {
	std::string out;
	std::string err;
	int status = 0;
	int signal = 0;
};

// A dialogue that ends in `result`, after both prompts.
inline Outcome answer(const std::string &result)
{
	return {prompts + result, "", 0};
}

// A run that fails, having written `out`, with the error line that says
// `why` and status 1.
inline Outcome failure(const std::string &out, const std::string &why)
{
	return {out, error(why), 1};
}

// Killed by `signal`, having written `out` and `err`.
inline Outcome killed_by(int signal, std::string out = "", std::string err = "")
{
	return {std::move(out), std::move(err), -1, signal};
}

// How a run ended, in the words a failure shows.
inline std::string ending(int status, int signal)
{
	return signal != 0 ? "killed by signal " + std::to_string(signal)
			   : "exit status " + std::to_string(status);
}

// Checks a run against what it must give. A run killed at the time-out
// is a fatal failure, checked first, as nothing it wrote means anything
// then; each stream and the ending are checked after, every failure
// naming which. A fatal failure ends only this function: where more
// runs follow, ASSERT_NO_FATAL_FAILURE(expect::outcome(...)) ends the
// test there.
inline void outcome(const child::Result &r, const Outcome &want)
{
	ASSERT_FALSE(r.timed_out)
		<< "the program was killed, still running, after "
		<< std::chrono::duration_cast<std::chrono::seconds>(child::timeout()).count()
		<< " s (SUBTRACT_TEST_TIMEOUT), having written " << testing::PrintToString(r.out)
		<< " and, on standard error, " << testing::PrintToString(r.err);
	EXPECT_EQ(r.out, want.out) << "on standard output";
	EXPECT_EQ(r.err, want.err) << "on standard error";
	EXPECT_EQ(ending(r.exit_code, r.signal), ending(want.status, want.signal));
}

// A case of the tables that give the program one input, by the name of
// the test: the input and what the run must give.
struct InputCase {
	const char *name;
	std::string input;
	Outcome want;
};

// A case of a table, which its test is named after.
template <class Case>
concept Named = std::convertible_to<decltype(Case::name), std::string_view>;

// Names each case of a table after its `name`.
template <Named Case>
std::string case_name(const testing::TestParamInfo<Case> &info)
{
	return std::string(info.param.name);
}

// Shows a case by its name, where GoogleTest shows the parameter of a
// test that failed, in place of a dump of its bytes.
template <Named Case>
void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

// What a test may need that the program, as it is run here, cannot always
// be given.
enum class Need {
	descriptors,	     // the standard descriptors that the test opens for it
	signals,	     // POSIX signals: to be stopped, or to ignore one
	terminal,	     // a terminal of its own
	file_size_limit,     // RLIMIT_FSIZE
	address_limit,	     // RLIMIT_AS, small enough to matter
	descriptor_limit,    // RLIMIT_NOFILE, as low as the standard three
	failing_file_system, // the FUSE file system of tests/failing_fs.cpp
	seek_filter,	     // the seccomp filter of Options::failing_seeks, failing_fstat
	volumes,	     // each file system a volume of its own, as the program sees it
};

// The failing file system, mounted for the first test that asks for it,
// and for all that follow in this process.
inline const child::FailingFileSystem &failing_file_system()
{
	static const child::FailingFileSystem mounted;
	return mounted;
}

// Why `need` cannot be had here, or nothing where it can.
inline std::string missing(Need need)
{
	// What each word of SUBTRACT_TEST_LACKS means is said beside the
	// words, in tests/harness/settings.hpp.
	const auto lacked = [](std::string_view word) {
		if (!child::lacks(word))
			return std::string();
		const auto lack = std::ranges::find(child::lack_words, word, &child::Lack::word);
		return "SUBTRACT_TEST_LACKS names " + std::string(word) + ": " + std::string(lack->meaning);
	};
	switch (need) {
	case Need::descriptors:
		return lacked("descriptors");
	case Need::signals:
		return lacked("signals");
	case Need::terminal:
		return lacked("terminal");
	case Need::file_size_limit:
		return lacked("file-size-limit");
	case Need::address_limit:
		return lacked("address-limit");
	case Need::descriptor_limit:
		return lacked("descriptor-limit");
	case Need::failing_file_system: {
		const std::string &why = failing_file_system().unavailable;
		return why.empty() ? why : "no failing file system here: " + why;
	}
	case Need::volumes:
		return lacked("volumes");
	case Need::seek_filter:
		return child::can_filter_calls()
			       ? ""
			       : "the tests were built without libseccomp, which makes the seccomp filter "
				 "(tools/install-packages test installs it)";
	}
	return "";
}

// Why any of `needs` cannot be had here, each reason on a line of its
// own; nothing where all can.
inline std::string missing(std::initializer_list<Need> needs)
{
	std::string why;
	for (const Need need : needs)
		if (const std::string reason = missing(need); !reason.empty())
			why += (why.empty() ? "" : "\n") + reason;
	return why;
}

} // namespace expect

// Skips the test, saying why, unless the program, as it is run here, can
// be given all the Needs it names, as in TEST_NEEDS(descriptors, signals).
// It stands first in a test's body, or in its fixture's SetUp where every
// test of the fixture needs the same; a macro, since only a GTEST_SKIP in
// the test's own function keeps the rest of it from running.
#define TEST_NEEDS(...)                                                                                      \
	do {                                                                                                 \
		const std::string why_skipped = [] {                                                         \
			using enum expect::Need;                                                             \
			return expect::missing({__VA_ARGS__});                                               \
		}();                                                                                         \
		if (!why_skipped.empty())                                                                    \
			GTEST_SKIP() << why_skipped;                                                         \
	} while (false)

namespace expect {

// A fixture for the tests in which the program writes to the failing file
// system: they skip, saying why, where it cannot be mounted, or where a
// launcher keeps the descriptors that they would open on it.
class OnFailingFileSystem : public testing::Test {
protected:
	void SetUp() override { TEST_NEEDS(descriptors, failing_file_system); }

	static const child::FailingFileSystem &fs() { return failing_file_system(); }
};

} // namespace expect

// GoogleTest looks for PrintTo in the namespace of the value it prints,
// and the tables live in their test file's unnamed namespace: this is
// that namespace, in every file that includes this header.
namespace {
using expect::PrintTo;
} // namespace
