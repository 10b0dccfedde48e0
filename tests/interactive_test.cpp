// The dialogue as it unfolds: what has arrived before each piece of
// input is sent, over pipes as a script sees it and on a terminal as a
// person sees it.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using expect::answer;
using expect::failure;
using expect::first_prompt;
using expect::prompts;
using expect::second_prompt;

// Long enough that output already on its way would show; a busy machine
// can only make this pass more easily, never fail it.
constexpr auto settle = 200ms;

// Checks that the program, once it has written `last`, has written
// `shown` in all, and then waits: nothing more arrives for `settle`.
void waits_having_written(child::Session &s, std::string_view last, const std::string &shown)
{
	EXPECT_EQ(s.read_until(last), shown);
	EXPECT_TRUE(s.quiet_for(settle)) << "the program went on writing after "
					 << testing::PrintToString(shown) << " without waiting for its input";
}

TEST(OverPipes, EachPromptArrivesBeforeTheProgramWaits)
{
	child::Session s = child::Session::over_pipes();
	waits_having_written(s, first_prompt, first_prompt);
	s.send("7\n");
	waits_having_written(s, second_prompt, prompts);
	s.send("3\n");
	expect::outcome(s.finish(), answer("7-3=4"));
}

TEST(OverPipes, NumberSplitAcrossWritesIsReadWhole)
{
	child::Session s = child::Session::over_pipes();
	s.send("1");
	waits_having_written(s, first_prompt, first_prompt);
	s.send("2\n-");
	s.read_until(second_prompt);
	s.send("3");
	EXPECT_TRUE(s.quiet_for(settle)) << "the second number was taken before its end";
	s.send("0\n");
	expect::outcome(s.finish(), answer("12--30=42"));
}

TEST(OverPipes, BothNumbersInOneWriteNeedNoSecondWait)
{
	child::Session s = child::Session::over_pipes();
	s.send("10 4\n");
	// The input stays open: no end of input helps.
	expect::outcome(s.finish(), answer("10-4=6"));
}

TEST(OverPipes, InputEndingAfterOneNumberIsReported)
{
	child::Session s = child::Session::over_pipes();
	s.send("7\n");
	s.read_until(prompts);
	s.close_input();
	expect::outcome(s.finish(), failure(prompts, "second number: end of input"));
}

// Standard error is the terminal too, so the error line is part of the
// output.
class OnTerminal : public testing::Test {
protected:
	void SetUp() override { TEST_NEEDS(terminal); }

	// A session on a terminal, once the first prompt has arrived.
	static child::Session at_the_first_prompt()
	{
		child::Session s = child::Session::on_terminal();
		s.read_until(first_prompt);
		return s;
	}
};

// The terminal echoes each typed line, and its line end, turned into CR
// LF, puts what follows on a fresh line.
TEST_F(OnTerminal, PersonSeesEachPromptThenTheResult)
{
	child::Session s = child::Session::on_terminal();
	waits_having_written(s, first_prompt, first_prompt);
	s.send("7\n");
	waits_having_written(s, second_prompt, first_prompt + "7\r\n" + second_prompt);
	s.send("-3\n");
	expect::outcome(s.finish(), {first_prompt + "7\r\n" + second_prompt + "-3\r\n7--3=10", "", 0});
}

TEST_F(OnTerminal, ErrorLineFollowsTheTypedLine)
{
	child::Session s = at_the_first_prompt();
	s.send("seven\n");
	expect::outcome(s.finish(),
			{first_prompt + "seven\r\nsubtract: first number: expected an integer\r\n", "", 1});
}

TEST_F(OnTerminal, EndOfFileTypedAtThePrompt)
{
	child::Session s = at_the_first_prompt();
	s.close_input();
	expect::outcome(s.finish(), {first_prompt + "subtract: first number: end of input\r\n", "", 1});
}

// An end of file typed after the digits, the leading zeros or the sign of
// a number ends the input: the program takes what was typed and waits
// for nothing more, so no second end of file needs typing.
struct EndOfFile {
	const char *name;
	const char *typed;
	std::string out; // after the first prompt and what was typed
};

const EndOfFile ends_of_file[] = {
	{"after_the_digits", "7", second_prompt + "subtract: second number: end of input\r\n"},
	{"after_zeros", "00", second_prompt + "subtract: second number: end of input\r\n"},
	{"after_a_sign", "-", "subtract: first number: expected an integer\r\n"},
};

class EndOfFileTyped : public OnTerminal, public testing::WithParamInterface<EndOfFile> {};

TEST_P(EndOfFileTyped, EndsTheInput)
{
	const EndOfFile &e = GetParam();
	child::Session s = at_the_first_prompt();
	// The first sends the line so far, the second ends the input.
	s.send(std::string(e.typed) + "\x04\x04");
	expect::outcome(s.finish(), {first_prompt + e.typed + e.out, "", 1});
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfFileTyped, testing::ValuesIn(ends_of_file),
			 expect::case_name<EndOfFile>);

} // namespace
