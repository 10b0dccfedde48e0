// The whole dialogue from one input, given at once or a byte at a time:
// standard output byte for byte, standard error and the exit status.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using expect::answer;
using expect::failure;
using expect::first_prompt;
using expect::InputCase;
using expect::prompts;
using expect::range;

const InputCase cases[] = {
	// Results, the range's ends first: the difference is exact.
	{"lowest_minus_one", "-2147483648\n1\n", answer("-2147483648-1=-2147483649")},
	{"highest_minus_minus_one", "2147483647\n-1\n", answer("2147483647--1=2147483648")},
	{"widest_positive", "2147483647\n-2147483648\n", answer("2147483647--2147483648=4294967295")},
	{"widest_negative", "-2147483648\n2147483647\n", answer("-2147483648-2147483647=-4294967295")},
	{"lowest_minus_lowest", "-2147483648\n-2147483648\n", answer("-2147483648--2147483648=0")},
	{"plain", "7\n3\n", answer("7-3=4")},
	{"negative_second", "5\n-3\n", answer("5--3=8")},
	{"negative_first", "-5\n3\n", answer("-5-3=-8")},
	{"zeros", "0\n0\n", answer("0-0=0")},
	{"signed_zeros", "-0\n+0\n", answer("0-0=0")},
	{"plus_and_leading_zeros", "+7\n007\n", answer("7-7=0")},
	{"many_leading_zeros", "0000000000002147483647\n-00000000002147483648\n",
	 answer("2147483647--2147483648=4294967295")},
	{"no_grouping", "1000000\n1\n", answer("1000000-1=999999")},

	// White space before either number, of every kind and across lines.
	{"blanks_and_tabs", " \t 7\n\t \t3\n", answer("7-3=4")},
	{"crlf", "7\r\n3\r\n", answer("7-3=4")},
	{"vertical_tab_form_feed", "\v\f7\v\f3\v", answer("7-3=4")},
	{"empty_lines", "\n\n\n7\n\n\n3\n", answer("7-3=4")},
	{"one_line", "10 4\n", answer("10-4=6")},
	{"trailing_text", "7\n3 and the rest\nmore\n", answer("7-3=4")},
	{"second_with_a_decimal_fraction", "7\n3.9\n", answer("7-3=4")},
	{"second_at_end_of_input", "7\n3", answer("7-3=4")},

	// Where a number stops, and where no number starts.
	{"letters_after_first", "12abc\n", failure(prompts, "second number: expected an integer")},
	{"decimal_point", "3.5\n", failure(prompts, "second number: expected an integer")},
	{"hex_prefix", "0x1A\n", failure(prompts, "second number: expected an integer")},
	{"grouping", "1,000\n", failure(prompts, "second number: expected an integer")},
	{"letters", "abc\n", failure(first_prompt, "first number: expected an integer")},
	{"lone_minus", "-\n", failure(first_prompt, "first number: expected an integer")},
	{"lone_minus_at_end", "-", failure(first_prompt, "first number: expected an integer")},
	{"minus_blank_digit", "- 5\n", failure(first_prompt, "first number: expected an integer")},
	{"plus_minus", "+-7\n", failure(first_prompt, "first number: expected an integer")},
	{"double_minus", "--7\n", failure(first_prompt, "first number: expected an integer")},
	{"lone_plus_second", "7\n+\n", failure(prompts, "second number: expected an integer")},
	{"nul_is_not_white_space", std::string(1, '\0') + "7\n3\n",
	 failure(first_prompt, "first number: expected an integer")},
	// Ctrl-Z, which ends text-mode input on Windows, is a byte like any other.
	{"ctrl_z_is_not_white_space", "7" + std::string(1, '\x1a') + "3\n",
	 failure(prompts, "second number: expected an integer")},
	{"high_byte_is_not_white_space", std::string(1, '\xa0') + "7\n3\n",
	 failure(first_prompt, "first number: expected an integer")},

	// Out of range, either side and either number.
	{"first_above", "2147483648\n", failure(first_prompt, "first number: " + range)},
	{"first_below", "-2147483649\n", failure(first_prompt, "first number: " + range)},
	{"first_far_above", "99999999999999999999999\n3\n", failure(first_prompt, "first number: " + range)},
	{"second_above", "7\n2147483648\n", failure(prompts, "second number: " + range)},
	{"second_below", "7\n-2147483649\n", failure(prompts, "second number: " + range)},

	// The input ends too soon.
	{"empty", "", failure(first_prompt, "first number: end of input")},
	{"only_white_space", " \n\t\r\n", failure(first_prompt, "first number: end of input")},
	{"first_at_end_of_input", "7", failure(prompts, "second number: end of input")},
	{"one_number", "7\n", failure(prompts, "second number: end of input")},
	{"one_number_then_blanks", "7\n \n\t\n", failure(prompts, "second number: end of input")},
};

class Dialogue : public testing::TestWithParam<InputCase> {};

TEST_P(Dialogue, WritesExactlyThis)
{
	const InputCase &c = GetParam();
	expect::outcome(child::run(c.input), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, Dialogue, testing::ValuesIn(cases), expect::case_name<InputCase>);

// A case of the table above, by its name.
const InputCase &dialogue(std::string_view name)
{
	const auto *found = std::find_if(std::begin(cases), std::end(cases),
					 [&](const InputCase &c) { return c.name == name; });
	if (found == std::end(cases))
		throw std::invalid_argument("no dialogue " + std::string(name));
	return *found;
}

// Each byte written on its own, with a pause after it, as a slow link or
// a person would deliver it: the answer is the one the input gets when it
// is given at once. Most of the inputs are dialogues of the table above.
const InputCase trickled[] = {
	{"signs_zeros_crlf_and_the_rest", " \t-0012\r\n\r\n+34 and the rest\n", answer("-12-34=-46")},
	{"range_ends_on_one_line", "2147483647 -2147483648", answer("2147483647--2147483648=4294967295")},
	dialogue("second_at_end_of_input"),
	dialogue("letters_after_first"),
	dialogue("first_below"),
	dialogue("one_number"),
	{"only_line_ends", "\n\n", failure(first_prompt, "first number: end of input")},
	dialogue("minus_blank_digit"),
};

class Trickle : public testing::TestWithParam<InputCase> {};

TEST_P(Trickle, SameAnswerAsAllAtOnce)
{
	const InputCase &c = GetParam();
	const auto check = [&](const char *how, const child::Result &r) {
		SCOPED_TRACE(how);
		expect::outcome(r, c.want);
	};
	check("given at once", child::run(c.input));
	child::Session s = child::Session::over_pipes();
	for (const char byte : c.input) {
		s.send(std::string(1, byte));
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	s.close_input();
	check("a byte at a time", s.finish());
}

INSTANTIATE_TEST_SUITE_P(Table, Trickle, testing::ValuesIn(trickled), expect::case_name<InputCase>);

// Long runs are read a word at a time, so a byte that is not of the run's
// kind must end it wherever in a word it falls, whatever its neighbours:
// each byte just outside a kind's range, each byte of a kind with its top
// bit set, and the lowest and highest bytes, at every offset of a word.
struct LongRun {
	const char *name;
	std::string before; // then part of the run, the stranger and the run again
	std::string run;
	std::string after;
	expect::Outcome want;
};

const std::string spaced = std::string(expect::white_space) + "  ";

const LongRun runs[] = {
	{"white_space", "", spaced + spaced, "7 3\n",
	 failure(first_prompt, "first number: expected an integer")},
	{"zeros", "0", std::string(16, '0'), "\n", failure(prompts, "second number: expected an integer")},
	{"digits", "1", "2345678901234567", "\n", failure(prompts, "second number: expected an integer")},
};

// Those bytes, found from the kinds themselves, so that they follow a
// change of the rules: beside each range, its ends with the top bit set,
// and NUL, DEL, 0x80 and 0xFF.
std::string strangers()
{
	const std::string kinds = std::string(expect::white_space) + "0123456789";
	const auto in_kind = [&](unsigned byte) {
		return kinds.find(static_cast<char>(byte)) != std::string::npos;
	};
	std::string found;
	const auto add = [&](unsigned byte) {
		if (!in_kind(byte) && found.find(static_cast<char>(byte)) == std::string::npos)
			found += static_cast<char>(byte);
	};
	for (const unsigned byte : {0x00U, 0x7fU, 0x80U, 0xffU})
		add(byte);
	for (const char c : kinds) {
		const auto byte = static_cast<unsigned char>(c);
		for (const unsigned beside : {byte - 1U, byte + 1U})
			if (!in_kind(beside)) {
				add(beside);
				add(byte | 0x80U);
			}
	}
	return found;
}

class Stranger : public testing::TestWithParam<LongRun> {};

TEST_P(Stranger, EndsTheRunAnywhereInAWord)
{
	const LongRun &r = GetParam();
	for (const char stranger : strangers()) {
		for (std::size_t offset = 0; offset <= 8; ++offset) {
			const std::string input =
				r.before + r.run.substr(0, offset) + stranger + r.run + r.after;
			SCOPED_TRACE(testing::Message() << "byte " << +static_cast<unsigned char>(stranger)
							<< " at offset " << offset);
			ASSERT_NO_FATAL_FAILURE(expect::outcome(child::run(input), r.want));
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Stranger, testing::ValuesIn(runs), expect::case_name<LongRun>);

// Nothing around the program changes what it does: neither arguments nor
// a locale whose digit grouping would show in the numbers written.
struct Surrounding {
	const char *name;
	child::Options options;
	std::string locale; // that the environment names, if any
};

child::Options with(std::vector<std::string> args, std::vector<std::string> environment)
{
	child::Options options;
	options.args = std::move(args);
	options.environment = std::move(environment);
	return options;
}

// The locales are built with the tests, and found through LOCPATH.
const std::string locales = SUBTRACT_TEST_LOCALES;

const Surrounding unheeded[] = {
	{"arguments", with({"--help", "-5", "7", "x"}, {}), ""},
	// 1.000.000 where the locale is heeded.
	{"german_locale", with({}, {"LOCPATH=" + locales, "LC_ALL=de_DE.UTF-8"}), "de_DE.UTF-8"},
	// 1,000,000, from LANG alone where the locale is heeded.
	{"english_locale_from_lang",
	 with({}, {"LOCPATH=" + locales, "LC_ALL=", "LC_NUMERIC=", "LANG=en_US.UTF-8"}), "en_US.UTF-8"},
};

class Unheeded : public testing::TestWithParam<Surrounding> {};

TEST_P(Unheeded, ChangesNothing)
{
	const Surrounding &s = GetParam();
	if (!s.locale.empty() && !std::filesystem::exists(locales + "/" + s.locale + "/LC_NUMERIC"))
		GTEST_SKIP() << "the locale " << s.locale << " was not built with the tests, as there was "
			     << "no definition of it when they were configured (tools/install-packages test "
			     << "installs them)";
	expect::outcome(child::run("1000000\n-2000000\n", s.options), answer("1000000--2000000=3000000"));
}

INSTANTIATE_TEST_SUITE_P(Table, Unheeded, testing::ValuesIn(unheeded), expect::case_name<Surrounding>);

} // namespace
