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

using expect::prompts;

struct Huge {
	const char *name;
	std::string head;
	char fill;
	std::string tail;
	std::string out;
	std::string err;
	int status;
};

void PrintTo(const Huge &h, std::ostream *os)
{
	*os << h.name;
}

Huge answer(const char *name, std::string head, char fill, std::string tail, const std::string &result)
{
	return {name, std::move(head), fill, std::move(tail), prompts + result, "", 0};
}

const Huge huge[] = {
	answer("white_space", "", ' ', "7\n3\n", "7-3=4"),
	answer("empty_lines", "", '\n', "7\n3\n", "7-3=4"),
	answer("leading_zeros_first", "-", '0', "7\n3\n", "-7-3=-10"),
	answer("leading_zeros_second", "7\n", '0', "3\n", "7-3=4"),
	answer("white_space_between", "2147483647", ' ', "-2147483648", "2147483647--2147483648=4294967295"),
	{"nines", "", '9', "\n3\n", expect::first_prompt, expect::error("first number: " + expect::range), 1},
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
class HugeInput : public testing::TestWithParam<Huge> {};

TEST_P(HugeInput, FitsInTheAddressSpaceOfAShortDialogue)
{
	if (child::lacks("address-limit"))
		GTEST_SKIP() << "the program, as run here, needs a large address space";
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
	const child::Result r = s.finish();
	EXPECT_FALSE(r.timed_out);
	EXPECT_EQ(r.out, h.out);
	EXPECT_EQ(r.err, h.err);
	EXPECT_EQ(r.exit_code, h.status) << "in " << least + slack_kib << " KiB of address space";
}

INSTANTIATE_TEST_SUITE_P(Table, HugeInput, testing::ValuesIn(huge), expect::case_name<Huge>);

// Each byte written on its own, with a pause after it, as a slow link or
// a person would deliver it: the answer is the one the input gets when it
// is given at once.
struct Slow {
	const char *name;
	std::string input;
	std::string out;
	std::string err;
	int status;
};

void PrintTo(const Slow &s, std::ostream *os)
{
	*os << s.name;
}

Slow slow_answer(const char *name, std::string input, const std::string &result)
{
	return {name, std::move(input), prompts + result, "", 0};
}

Slow slow_refusal(const char *name, std::string input, const std::string &out, const std::string &why)
{
	return {name, std::move(input), out, expect::error(why), 1};
}

const Slow slow[] = {
	slow_answer("signs_zeros_crlf_and_the_rest", " \t-0012\r\n\r\n+34 and the rest\n", "-12-34=-46"),
	slow_answer("range_ends_on_one_line", "2147483647 -2147483648", "2147483647--2147483648=4294967295"),
	slow_answer("second_at_end_of_input", "7\n3", "7-3=4"),
	slow_refusal("letters_after_first", "12abc\n", prompts, "second number: expected an integer"),
	slow_refusal("first_below", "-2147483649\n", expect::first_prompt, "first number: " + expect::range),
	slow_refusal("one_number", "7\n", prompts, "second number: end of input"),
	slow_refusal("only_line_ends", "\n\n", expect::first_prompt, "first number: end of input"),
	slow_refusal("minus_blank_digit", "- 5\n", expect::first_prompt, "first number: expected an integer"),
};

class Trickle : public testing::TestWithParam<Slow> {};

TEST_P(Trickle, SameAnswerAsAllAtOnce)
{
	const Slow &want = GetParam();
	const auto check = [&](const char *how, const child::Result &r) {
		SCOPED_TRACE(how);
		EXPECT_FALSE(r.timed_out);
		EXPECT_EQ(r.out, want.out);
		EXPECT_EQ(r.err, want.err);
		EXPECT_EQ(r.exit_code, want.status);
	};
	check("given at once", child::run(want.input));
	child::Session s = child::Session::over_pipes();
	for (const char c : want.input) {
		s.send(std::string(1, c));
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	s.close_input();
	check("a byte at a time", s.finish());
}

INSTANTIATE_TEST_SUITE_P(Table, Trickle, testing::ValuesIn(slow), expect::case_name<Slow>);

} // namespace
