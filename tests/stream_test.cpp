// Input that is huge, or that trickles in: the same answer, in memory that
// does not grow with the input.
//
// SUBTRACT_TEST_HUGE_MIB sets the size of the huge inputs (default 1024)
// and SUBTRACT_TEST_PEAK_KIB the most memory they may take (default 8192).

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
	std::string result;
};

void PrintTo(const Huge &h, std::ostream *os)
{
	*os << h.name;
}

const Huge huge[] = {
	{"white_space", "", ' ', "7\n3\n", "7-3=4"},
	{"empty_lines", "", '\n', "7\n3\n", "7-3=4"},
	{"leading_zeros_first", "-", '0', "7\n3\n", "-7-3=-10"},
	{"leading_zeros_second", "7\n", '0', "3\n", "7-3=4"},
	{"white_space_between", "2147483647", ' ', "-2147483648", "2147483647--2147483648=4294967295"},
};

class HugeInput : public testing::TestWithParam<Huge> {
protected:
	void SetUp() override
	{
		if (child::launched())
			GTEST_SKIP() << "the launcher's memory would be measured, not the program's";
	}
};

TEST_P(HugeInput, ConstantMemory)
{
	const Huge &h = GetParam();
	const long long mib = child::number_setting("SUBTRACT_TEST_HUGE_MIB", 1024);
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
	EXPECT_EQ(r.out, prompts + h.result);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.exit_code, 0);
	if (peak < 0)
		GTEST_SKIP() << "this system does not tell a process's peak memory";
	std::cout << "peak " << peak << " KiB after " << mib << " MiB\n";
	EXPECT_LT(peak, child::number_setting("SUBTRACT_TEST_PEAK_KIB", 8192))
		<< "KiB after " << mib << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Table, HugeInput, testing::ValuesIn(huge), expect::case_name<Huge>);

// Each byte written on its own, with a pause after it, as a slow link or
// a person would deliver it.
class Trickle : public testing::TestWithParam<std::string> {};

TEST_P(Trickle, SameAsAllAtOnce)
{
	const std::string &input = GetParam();
	const child::Result whole = child::run(input);
	child::Session s = child::Session::over_pipes();
	for (const char c : input) {
		s.send(std::string(1, c));
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	s.close_input();
	const child::Result trickled = s.finish();
	EXPECT_EQ(trickled.out, whole.out);
	EXPECT_EQ(trickled.err, whole.err);
	EXPECT_EQ(trickled.exit_code, whole.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Table, Trickle,
			 testing::Values(" \t-0012\r\n\r\n+34 and the rest\n", "2147483647 -2147483648",
					 "12abc\n", "-2147483649\n", "7\n", "\n\n", "- 5\n", "7\n3"));

} // namespace
