// The dialogue as it unfolds: what has arrived before each piece of
// input is sent, over pipes as a script sees it and on a terminal as a
// person sees it.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using expect::first_prompt;
using expect::prompts;
using expect::second_prompt;

// Long enough that output already on its way would show; a busy machine
// can only make this pass more easily, never fail it.
constexpr auto settle = 200ms;

TEST(OverPipes, EachPromptArrivesBeforeTheProgramWaits)
{
	child::Session s = child::Session::over_pipes();
	EXPECT_EQ(s.read_until(first_prompt), first_prompt);
	EXPECT_TRUE(s.quiet_for(settle));
	s.send("7\n");
	EXPECT_EQ(s.read_until(second_prompt), prompts);
	EXPECT_TRUE(s.quiet_for(settle)) << "a result before the second number was sent";
	s.send("3\n");
	const child::Result r = s.finish();
	EXPECT_EQ(r.out, prompts + "7-3=4");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.exit_code, 0);
}

TEST(OverPipes, NumberSplitAcrossWritesIsReadWhole)
{
	child::Session s = child::Session::over_pipes();
	s.send("1");
	s.read_until(first_prompt);
	EXPECT_TRUE(s.quiet_for(settle)) << "the first number was taken before its end";
	s.send("2\n-");
	s.read_until(second_prompt);
	s.send("3");
	EXPECT_TRUE(s.quiet_for(settle)) << "the second number was taken before its end";
	s.send("0\n");
	const child::Result r = s.finish();
	EXPECT_EQ(r.out, prompts + "12--30=42");
	EXPECT_EQ(r.exit_code, 0);
}

TEST(OverPipes, BothNumbersInOneWriteNeedNoSecondWait)
{
	child::Session s = child::Session::over_pipes();
	s.send("10 4\n");
	const child::Result r = s.finish(); // the input stays open: no end of input helps
	EXPECT_EQ(r.out, prompts + "10-4=6");
	EXPECT_EQ(r.exit_code, 0);
}

TEST(OverPipes, InputEndingAfterOneNumberIsReported)
{
	child::Session s = child::Session::over_pipes();
	s.send("7\n");
	s.read_until(prompts);
	s.close_input();
	const child::Result r = s.finish();
	EXPECT_EQ(r.out, prompts);
	EXPECT_EQ(r.err, expect::error("second number: end of input"));
	EXPECT_EQ(r.exit_code, 1);
}

class OnTerminal : public testing::Test {
protected:
	void SetUp() override
	{
		if (child::lacks("terminal"))
			GTEST_SKIP() << "a launcher stands between the program and the terminal";
	}
};

// The terminal echoes each typed line, and its line end, turned into CR
// LF, puts what follows on a fresh line.
TEST_F(OnTerminal, PersonSeesEachPromptThenTheResult)
{
	child::Session s = child::Session::on_terminal();
	EXPECT_EQ(s.read_until(first_prompt), first_prompt);
	EXPECT_TRUE(s.quiet_for(settle));
	s.send("7\n");
	EXPECT_EQ(s.read_until(second_prompt), first_prompt + "7\r\n" + second_prompt);
	EXPECT_TRUE(s.quiet_for(settle));
	s.send("-3\n");
	const child::Result r = s.finish();
	EXPECT_EQ(r.out, first_prompt + "7\r\n" + second_prompt + "-3\r\n7--3=10");
	EXPECT_EQ(r.exit_code, 0);
}

TEST_F(OnTerminal, ErrorLineFollowsTheTypedLine)
{
	child::Session s = child::Session::on_terminal();
	s.read_until(first_prompt);
	s.send("seven\n");
	const child::Result r = s.finish();
	EXPECT_EQ(r.out, first_prompt + "seven\r\nsubtract: first number: expected an integer\r\n");
	EXPECT_EQ(r.exit_code, 1);
}

TEST_F(OnTerminal, EndOfFileTypedAtThePrompt)
{
	child::Session s = child::Session::on_terminal();
	s.read_until(first_prompt);
	s.close_input();
	const child::Result r = s.finish();
	EXPECT_EQ(r.out, first_prompt + "subtract: first number: end of input\r\n");
	EXPECT_EQ(r.exit_code, 1);
}

// An end of file typed after the digits, the leading zeros or the sign of
// a number ends the input: the program takes what was typed and waits
// for nothing more, so no second end of file needs typing.
struct EndOfFile {
	const char *name;
	const char *typed;
	std::string out; // after the first prompt and what was typed
};

void PrintTo(const EndOfFile &e, std::ostream *os)
{
	*os << e.name;
}

const EndOfFile ends_of_file[] = {
	{"after_the_digits", "7", second_prompt + "subtract: second number: end of input\r\n"},
	{"after_zeros", "00", second_prompt + "subtract: second number: end of input\r\n"},
	{"after_a_sign", "-", "subtract: first number: expected an integer\r\n"},
};

class EndOfFileTyped : public OnTerminal, public testing::WithParamInterface<EndOfFile> {};

TEST_P(EndOfFileTyped, EndsTheInput)
{
	const EndOfFile &e = GetParam();
	child::Session s = child::Session::on_terminal();
	s.read_until(first_prompt);
	// The first sends the line so far, the second ends the input.
	s.send(std::string(e.typed) + "\x04\x04");
	const child::Result r = s.finish();
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.out, first_prompt + e.typed + e.out);
	EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfFileTyped, testing::ValuesIn(ends_of_file),
			 expect::case_name<EndOfFile>);

} // namespace
