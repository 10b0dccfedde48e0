// Input from a file is left just past the last byte the program took, so
// that the next reader of the same open file, another run or any other
// program, goes on from there, whether the dialogue ended with a result
// or an error.

#include "child.hpp"
#include "expect.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using expect::error;
using expect::first_prompt;
using expect::prompts;

struct Outcome {
	std::string out;
	std::string err;
	int status;
};

Outcome answer(const std::string &result)
{
	return {prompts + result, "", 0};
}

struct Case {
	const char *name;
	std::string file;
	std::vector<Outcome> runs; // one after another on the same open file
	std::string rest;	   // what is left for the next reader
};

void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

const std::string block(70000, ' '); // more than the program reads at once

const Case cases[] = {
	{"three_pairs",
	 "1 2\n-3 4\n5\n6 and the rest\n",
	 {answer("1-2=-1"), answer("-3-4=-7"), answer("5-6=-1")},
	 " and the rest\n"},
	{"next_reader_gets_the_line_end", "1 2\nhello\n", {answer("1-2=-1")}, "\nhello\n"},
	{"after_letters",
	 "7 x rest\n",
	 {{prompts, error("second number: expected an integer"), 1}},
	 "x rest\n"},
	{"after_out_of_range",
	 "99999999999 next\n",
	 {{first_prompt, error("first number: " + expect::range), 1}},
	 " next\n"},
	{"after_a_lone_sign",
	 "- 5\n",
	 {{first_prompt, error("first number: expected an integer"), 1}},
	 " 5\n"},
	{"at_end_of_input",
	 "7 3",
	 {answer("7-3=4"), {first_prompt, error("first number: end of input"), 1}},
	 ""},
	{"across_blocks",
	 block + "7" + block + "3 rest" + block,
	 {answer("7-3=4"), {first_prompt, error("first number: expected an integer"), 1}},
	 "rest" + block},
};

class FileInput : public testing::TestWithParam<Case> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
	}
};

TEST_P(FileInput, LeavesTheRestForTheNextReader)
{
	const Case &c = GetParam();
	child::SharedFile file(c.file);
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	for (const Outcome &run : c.runs) {
		const child::Result r = child::run("", options);
		ASSERT_FALSE(r.timed_out);
		EXPECT_EQ(r.out, run.out);
		EXPECT_EQ(r.err, run.err);
		EXPECT_EQ(r.exit_code, run.status);
	}
	EXPECT_EQ(file.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Table, FileInput, testing::ValuesIn(cases), expect::case_name<Case>);

} // namespace
