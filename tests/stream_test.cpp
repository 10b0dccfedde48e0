// Input that is huge, or that trickles in: the same answer, in memory that
// does not grow with the input.
//
// SUBTRACT_TEST_HUGE_MIB sets the size of the huge inputs (default 1024).

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using expect::answer;
using expect::failure;
using expect::first_prompt;
using expect::prompts;
using expect::range;

struct Huge {
	const char *name;
	std::string head;
	char fill;
	std::string tail;
	expect::Outcome want;
};

const Huge huge[] = {
	{"white_space", "", ' ', "7\n3\n", answer("7-3=4")},
	{"empty_lines", "", '\n', "7\n3\n", answer("7-3=4")},
	{"leading_zeros_first", "-", '0', "7\n3\n", answer("-7-3=-10")},
	{"leading_zeros_second", "7\n", '0', "3\n", answer("7-3=4")},
	{"white_space_between", "2147483647", ' ', "-2147483648",
	 answer("2147483647--2147483648=4294967295")},
	{"nines", "", '9', "\n3\n", failure(first_prompt, "first number: " + range)},
};

// The least address space, in KiB, in which the program runs a dialogue
// of two short lines, found once in steps of 16 KiB; -1 if it never runs.
long long least_address_space_kib()
{
	static const long long least = [] {
		for (long long kib = 256; kib <= 65536; kib += 16) {
			child::Options options;
			options.address_space_limit = kib * 1024;
			const child::Result r = child::run("7\n3\n", options);
			if (r.out == prompts + "7-3=4" && r.exit_code == 0)
				return kib;
		}
		return -1LL;
	}();
	return least;
}

// Huge input read in an address space a little larger than a short
// dialogue needs: a program that kept even 1 MiB more of it would fail.
// The address space, unlike the resident memory, is the same from run to
// run, whatever address-space randomisation does.
class HugeInput : public testing::TestWithParam<Huge> {
protected:
	void SetUp() override { TEST_NEEDS(address_limit); }
};

TEST_P(HugeInput, FitsInTheAddressSpaceOfAShortDialogue)
{
	constexpr long long slack_kib = 256;
	const long long least = least_address_space_kib();
	ASSERT_GT(least, 0) << "the program never ran a short dialogue";
	const Huge &h = GetParam();
	child::Options options;
	options.address_space_limit = (least + slack_kib) * 1024;
	child::Session s = child::Session::over_pipes(options);
	s.send(h.head);
	const std::string chunk(1 << 20, h.fill);
	const long long mib = child::number_setting("SUBTRACT_TEST_HUGE_MIB", 1024);
	for (long long i = 0; i < mib; ++i)
		s.send(chunk);
	s.send(h.tail);
	s.close_input();
	SCOPED_TRACE(testing::Message() << "in " << least + slack_kib << " KiB of address space");
	expect::outcome(s.finish(), h.want);
}

INSTANTIATE_TEST_SUITE_P(Table, HugeInput, testing::ValuesIn(huge), expect::case_name<Huge>);

// Each byte written on its own, with a pause after it, as a slow link or
// a person would deliver it: the answer is the one the input gets when it
// is given at once.
struct Slow {
	const char *name;
	std::string input;
	expect::Outcome want;
};

const Slow slow[] = {
	{"signs_zeros_crlf_and_the_rest", " \t-0012\r\n\r\n+34 and the rest\n", answer("-12-34=-46")},
	{"range_ends_on_one_line", "2147483647 -2147483648", answer("2147483647--2147483648=4294967295")},
	{"second_at_end_of_input", "7\n3", answer("7-3=4")},
	{"letters_after_first", "12abc\n", failure(prompts, "second number: expected an integer")},
	{"first_below", "-2147483649\n", failure(first_prompt, "first number: " + range)},
	{"one_number", "7\n", failure(prompts, "second number: end of input")},
	{"only_line_ends", "\n\n", failure(first_prompt, "first number: end of input")},
	{"minus_blank_digit", "- 5\n", failure(first_prompt, "first number: expected an integer")},
};

class Trickle : public testing::TestWithParam<Slow> {};

TEST_P(Trickle, SameAnswerAsAllAtOnce)
{
	const Slow &trickled = GetParam();
	const auto check = [&](const char *how, const child::Result &r) {
		SCOPED_TRACE(how);
		expect::outcome(r, trickled.want);
	};
	check("given at once", child::run(trickled.input));
	child::Session s = child::Session::over_pipes();
	for (const char c : trickled.input) {
		s.send(std::string(1, c));
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	s.close_input();
	check("a byte at a time", s.finish());
}

INSTANTIATE_TEST_SUITE_P(Table, Trickle, testing::ValuesIn(slow), expect::case_name<Slow>);

} // namespace
