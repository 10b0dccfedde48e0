// Input that is huge, or that trickles in: the same answer, in memory that
// does not grow with the input.
//
// SUBTRACT_TEST_HUGE_MIB sets the size of the huge inputs (default 1024)
// and SUBTRACT_TEST_PEAK_KIB the most memory they may take (default 4096).

#include "child.hpp"
#include "expect.hpp"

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

class HugeInput : public testing::TestWithParam<Huge> {
protected:
	void SetUp() override
	{
		if (child::lacks("memory"))
			GTEST_SKIP() << "the program's own memory cannot be measured here";
	}

	// The program's peak memory, in KiB, after `mib` MiB of the fill.
	static long peak_after(const Huge &h, long long mib)
	{
		child::Session s = child::Session::over_pipes();
		s.send(h.head);
		const std::string chunk(1 << 20, h.fill);
		for (long long i = 0; i < mib; ++i)
			s.send(chunk);
		// The program still waits for the rest, so its peak so far is the
		// peak of reading all of the fill.
		const long peak = s.peak_memory_kib();
		s.send(h.tail);
		s.close_input();
		const child::Result r = s.finish();
		EXPECT_EQ(r.out, h.out);
		EXPECT_EQ(r.err, h.err);
		EXPECT_EQ(r.exit_code, h.status);
		return peak;
	}
};

// A launcher's own pages make an absolute figure meaningless; what holds
// everywhere is that the huge input costs no more than a small one.
TEST_P(HugeInput, ConstantMemory)
{
	const long long mib = child::number_setting("SUBTRACT_TEST_HUGE_MIB", 1024);
	const long small = peak_after(GetParam(), 1);
	const long large = peak_after(GetParam(), mib);
	if (small < 0 || large < 0)
		GTEST_SKIP() << "this system does not tell a process's peak memory";
	std::cout << "peak " << small << " KiB after 1 MiB, " << large << " KiB after " << mib << " MiB\n";
	// Some slack: address-space randomisation moves the peak by up to
	// about 120 KiB from run to run (the README's Performance section has
	// the command that measures it).
	EXPECT_LE(large, small + 256) << "KiB after " << mib << " MiB against 1 MiB";
	if (!child::launched()) {
		EXPECT_LE(large, child::number_setting("SUBTRACT_TEST_PEAK_KIB", 4096))
			<< "KiB after " << mib << " MiB";
	}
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
