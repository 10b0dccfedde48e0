// Input from a file is left just past the last byte the program took, so
// that the next reader of the same open file, another run or `cat`, goes
// on from there, whether the dialogue ended with a result or an error.

#include "child.hpp"
#include "expect.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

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

// White space up to the end of the program's first block of 64 KiB, then
// `before` at its very end and `after` at the start of the next: a run
// that ends there, or goes on into the next block.
std::string at_block_end(const std::string &before, const std::string &after)
{
	return std::string((1 << 16) - before.size(), ' ') + before + after;
}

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
	{"white_space_to_a_block_end", at_block_end("", "7 3 rest"), {answer("7-3=4")}, " rest"},
	{"sign_at_a_block_end", at_block_end("-", "5 3 rest"), {answer("-5-3=-8")}, " rest"},
	{"zeros_to_a_block_end", at_block_end("00", "12 3 rest"), {answer("12-3=9")}, " rest"},
	{"zeros_across_a_block_end", at_block_end("00", "0 3 rest"), {answer("0-3=-3")}, " rest"},
	{"digits_across_a_block_end", at_block_end("12", "34 3 rest"), {answer("1234-3=1231")}, " rest"},
	{"zeros_after_a_digit_across_a_block_end",
	 at_block_end("1", "000000000 3 rest"),
	 {answer("1000000000-3=999999997")},
	 " rest"},
	{"out_of_range_across_a_block_end",
	 at_block_end("2147483", "648 rest"),
	 {{first_prompt, error("first number: " + expect::range), 1}},
	 " rest"},
};

class FileInput : public testing::TestWithParam<Case> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
	}
	void TearDown() override
	{
		if (fd_ >= 0)
			close(fd_);
	}

	// An open file that holds `content`, at its start.
	int open_file(const std::string &content)
	{
		std::string path = testing::TempDir() + "subtract-input-XXXXXX";
		fd_ = mkstemp(path.data());
		EXPECT_GE(fd_, 0);
		unlink(path.c_str());
		EXPECT_EQ(write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
		lseek(fd_, 0, SEEK_SET);
		return fd_;
	}

	static std::string rest_of(int fd)
	{
		std::string rest;
		char buffer[4096];
		for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
			rest.append(buffer, static_cast<std::size_t>(n));
		return rest;
	}

private:
	int fd_ = -1;
};

TEST_P(FileInput, LeavesTheRestForTheNextReader)
{
	const Case &c = GetParam();
	child::Options options;
	options.in = {child::Stream::descriptor, "", open_file(c.file)};
	for (const Outcome &run : c.runs) {
		const child::Result r = child::run("", options);
		ASSERT_FALSE(r.timed_out);
		EXPECT_EQ(r.out, run.out);
		EXPECT_EQ(r.err, run.err);
		EXPECT_EQ(r.exit_code, run.status);
	}
	EXPECT_EQ(rest_of(options.in.fd), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Table, FileInput, testing::ValuesIn(cases), expect::case_name<Case>);

} // namespace
