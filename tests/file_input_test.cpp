// Input from a file is left just past the last byte the program took, so
// that the next reader of the same open file, another run or any other
// program, goes on from there, whether the dialogue ended with a result
// or an error. Wine, though it keeps standard descriptors of its own,
// reads the very open file that the test shares, so these run there too.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using expect::answer;
using expect::error;
using expect::failure;
using expect::first_prompt;
using expect::Outcome;
using expect::prompts;

struct Case {
	const char *name;
	std::string file;
	std::vector<Outcome> runs; // one after another on the same open file
	std::string rest;	   // what is left for the next reader
	long long at = 0;	   // where in the file `file` stands, after a hole
};

const std::string block(70000, ' '); // more than the program reads at once

// White space up to the end of the program's first block of 64 KiB, then
// `before` at its very end and `after` at the start of the next: a run
// that ends there, or goes on into the next block.
std::string at_block_end(const std::string &before, const std::string &after)
{
	return std::string((1 << 16) - before.size(), ' ') + before + after;
}

const std::string ctrl_z(1, '\x1a');

const Case cases[] = {
	{"three_pairs",
	 "1 2\n-3 4\n5\n6 and the rest\n",
	 {answer("1-2=-1"), answer("-3-4=-7"), answer("5-6=-1")},
	 " and the rest\n"},
	{"next_reader_gets_the_line_end", "1 2\nhello\n", {answer("1-2=-1")}, "\nhello\n"},
	{"after_letters", "7 x rest\n", {failure(prompts, "second number: expected an integer")}, "x rest\n"},
	{"after_out_of_range",
	 "99999999999 next\n",
	 {failure(first_prompt, "first number: " + expect::range)},
	 " next\n"},
	// Bytes that text-mode input on Windows would end the input at, or
	// take two for one, and so lose the count of bytes taken.
	{"after_ctrl_z",
	 "7" + ctrl_z + "3 rest\n",
	 {failure(prompts, "second number: expected an integer")},
	 ctrl_z + "3 rest\n"},
	{"crlf_line_ends", "7\r\n3\r\nrest\r\n", {answer("7-3=4")}, "\r\nrest\r\n"},
	{"after_a_lone_sign", "- 5\n", {failure(first_prompt, "first number: expected an integer")}, " 5\n"},
	{"at_end_of_input",
	 "7 3",
	 {answer("7-3=4"), failure(first_prompt, "first number: end of input")},
	 ""},
	{"across_blocks",
	 block + "7" + block + "3 rest" + block,
	 {answer("7-3=4"), failure(first_prompt, "first number: expected an integer")},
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
	 {failure(first_prompt, "first number: " + expect::range)},
	 " rest"},
	// Offsets that a 32-bit off_t cannot hold: moved back, and on past the
	// block, as anywhere else.
	{"pairs_past_2_GiB",
	 "7 3\n10 4\n",
	 {answer("7-3=4"), answer("10-4=6"), failure(first_prompt, "first number: end of input")},
	 "",
	 3LL << 30},
	{"blocks_across_2_GiB", "7" + block + "3 rest", {answer("7-3=4")}, " rest", (2LL << 30) - 10},
};

class FileInput : public testing::TestWithParam<Case> {};

TEST_P(FileInput, LeavesTheRestForTheNextReader)
{
	const Case &c = GetParam();
	child::SharedFile file(c.file, false, c.at);
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	for (std::size_t run = 0; run < c.runs.size(); ++run) {
		SCOPED_TRACE(testing::Message() << "run " << run + 1 << " of " << c.runs.size());
		ASSERT_NO_FATAL_FAILURE(expect::outcome(child::run("", options), c.runs[run]));
	}
	EXPECT_EQ(file.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Table, FileInput, testing::ValuesIn(cases), expect::case_name<Case>);

} // namespace

namespace {

// The offset is given back before anything is written, so that whoever
// acts on the output, before the program has even ended, finds the rest.
// Standard output has room for the prompts only, so the program waits in
// the result's write while the test looks.
TEST(Offset, IsRightWhenTheResultArrives)
{
	const child::SharedFile file("7\n3 rest\n");
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	options.out.room = static_cast<long long>(prompts.size());
	child::Session s = child::Session::start(options);
	s.wait_until_output_full();
	EXPECT_EQ(file.offset(), 3);
	expect::outcome(expect::after_filler(s.finish()), answer("7-3=4"));
}

// However the program ends at a write, the rest is already given back.
TEST(Offset, IsRightWhenTheSecondPromptKillsTheProgram)
{
	TEST_NEEDS(file_size_limit);
	const child::SharedFile file("7 3 rest\n");
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	// Other runs of this test at the same time share the folder.
	options.out = {child::Stream::file,
		       testing::TempDir() + "subtract-offset-out-" + std::to_string(std::random_device{}())};
	options.file_size_limit = static_cast<long long>(first_prompt.size());
	const child::Result r = child::run("", options);
	std::remove(options.out.path.c_str());
	expect::outcome(r, expect::killed_by(SIGXFSZ));
	EXPECT_EQ(file.offset(), 1);
}

// Standard input and output one open file, read and written, as in
// `subtract 0<>file 1>&0`: every write moves the offset that the reading
// goes on from. The first number ends the first block but for 65535
// blanks, given back before the second prompt, which then overwrites 22
// of them; the next block must still be read from where the first ended,
// not 22 bytes further on, past the end of the file.
TEST(Offset, StandardOutputOnTheSameFileMakesNoSkip)
{
	const std::string blanks((1 << 16) - 1, ' ');
	child::SharedFile file(std::string(20, ' ') + "5" + blanks + "3\n", false, 0, true);
	child::Options options;
	options.in = options.out = {child::Stream::descriptor, "", file.descriptor()};
	// All the output is in the file.
	expect::outcome(child::run("", options), {"", "", 0});
	// Each write lands where the last byte taken ends: the first prompt
	// over the 20 blanks, the second just past the 5, the result over the
	// line end after the 3.
	const std::string expected = first_prompt + "5" + expect::second_prompt +
				     blanks.substr(expect::second_prompt.size()) + "35-3=2";
	const std::string content = file.content();
	const std::size_t shown = std::min<std::size_t>(content.size(), 50);
	EXPECT_TRUE(content == expected)
		<< "the file holds " << content.size() << " bytes, not " << expected.size() << ", from \""
		<< content.substr(0, shown) << "\" to \"" << content.substr(content.size() - shown) << '"';
	EXPECT_EQ(file.rest(), "") << "the offset is not at the end of the result";
}

// The same, when the second number fails at its first byte or the first
// ended the input: nothing was taken since the second prompt moved the
// offset on, and still it must go back to just past the first number.
struct SharedError {
	const char *name;
	std::string after_the_first;
	std::string err;
};

void PrintTo(const SharedError &e, std::ostream *os)
{
	*os << e.name;
}

const SharedError shared_errors[] = {
	{"letter_right_after_the_first", "x" + std::string(40, '.'),
	 error("second number: expected an integer")},
	{"end_of_input_right_after_the_first", "", error("second number: end of input")},
};

class SharedFileError : public testing::TestWithParam<SharedError> {};

TEST_P(SharedFileError, LeavesTheOffsetJustPastTheFirstNumber)
{
	const SharedError &e = GetParam();
	child::SharedFile file(std::string(20, ' ') + "7" + e.after_the_first, false, 0, true);
	child::Options options;
	options.in = options.out = {child::Stream::descriptor, "", file.descriptor()};
	const child::Result r = child::run("", options);
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.err, e.err);
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(file.offset(), 21) << "the offset is not just past the 7";
}

INSTANTIATE_TEST_SUITE_P(Table, SharedFileError, testing::ValuesIn(shared_errors),
			 expect::case_name<SharedError>);

// Input opened with O_DIRECT can be read only into an aligned block and
// from an aligned offset, also after bytes were given back.
struct Direct {
	const char *name;
	std::string file;
	std::string result;
};

const Direct directs[] = {
	{"one_block", "7\n3\n", "7-3=4"},
	{"second_number_in_the_next_block", "7" + block + "3\n", "7-3=4"},
};

class DirectInput : public testing::TestWithParam<Direct> {};

TEST_P(DirectInput, IsReadInFull)
{
	const Direct &d = GetParam();
	const child::SharedFile file(d.file, true);
	if (file.descriptor() < 0)
		GTEST_SKIP() << "the temporary folder's file system refuses O_DIRECT";
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	expect::outcome(child::run("", options), answer(d.result));
}

INSTANTIATE_TEST_SUITE_P(Table, DirectInput, testing::ValuesIn(directs), expect::case_name<Direct>);

// With the moves of the offset made to fail (a seccomp filter), those to
// an absolute place or all, a read error, not a silent loss: the rest of a
// file would be lost to the next reader, or reading on would read the
// wrong bytes.
struct SeekFails {
	const char *name;
	std::string file;
	Outcome want;
	child::FailingSeeks failing = child::FailingSeeks::absolute;
};

const std::string seek_error = error("read error: Input/output error");

const SeekFails seek_failures[] = {
	// Back past " 3\n" from where the read left the offset at the second
	// prompt, then to just past the 3 before the result.
	{"giving_back", "7 3\n", {prompts, seek_error, 1}},
	// Back past the block at the second prompt, then on to its end before
	// the next block is read.
	{"moving_on_to_the_next_block", "7" + block + "3\n", {prompts, seek_error, 1}},
	// Before an error line, the failed move has a line of its own first.
	{"before_an_error_line",
	 "7 x\n",
	 {prompts, seek_error + error("second number: expected an integer"), 1}},
	// Back past " 3\n" at the second prompt, which is then not written.
	{"every_move_at_the_second_prompt", "7 3\n", {first_prompt, seek_error, 1}, child::FailingSeeks::all},
};

// Under Wine, which keeps descriptors of its own, the launcher moves the
// offset itself, to an absolute offset every time, and reports a failed
// move with an error number of its own.
class SeekFailure : public testing::TestWithParam<SeekFails> {
protected:
	void SetUp() override { TEST_NEEDS(seek_filter, descriptors); }
};

TEST_P(SeekFailure, IsAReadError)
{
	const SeekFails &f = GetParam();
	const child::SharedFile file(f.file);
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	options.failing_seeks = f.failing;
	expect::outcome(child::run("", options), f.want);
}

INSTANTIATE_TEST_SUITE_P(Table, SeekFailure, testing::ValuesIn(seek_failures), expect::case_name<SeekFails>);

} // namespace
