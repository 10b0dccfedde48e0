// Input from a file is left just past the last byte the program took, so
// that the next reader of the same open file, another run or any other
// program, goes on from there, whether the dialogue ended with a result
// or an error. Wine, though it keeps standard descriptors of its own,
// reads the very open file that the test shares, so these run there too.

#include "expect.hpp"
#include "harness.hpp"
#include "standard_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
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
	bool about_a_block_end = false;
	long long at = 0; // where in the file `file` stands, after a hole
};

// The most that the program reads at once, from where the offset stands:
// a block ends that far into the input.
constexpr std::size_t block_size = Input::block_size;

// A test about a block end asserts that its input goes past the first,
// so that it tests one whatever the size.
void expect_past_a_block_end(const std::string &input)
{
	EXPECT_GT(input.size(), block_size) << "the input ends before the program's first block does";
}

const std::string block(block_size + block_size / 16, ' '); // more than the program reads at once

// White space up to the end of the program's first block, then `before`
// at its very end and `after` at the start of the next: a run that ends
// there, or goes on into the next block.
std::string at_block_end(const std::string &before, const std::string &after)
{
	return std::string(block_size - before.size(), ' ') + before + after;
}

const std::string ctrl_z(1, '\x1a');

const Case cases[] = {
	{"three_pairs",
	 "1 2\n-3 4\n5\n6 and the rest\n",
	 {answer("1-2=-1"), answer("-3-4=-7"), answer("5-6=-1")},
	 " and the rest\n"},
	{"next_reader_gets_the_line_end", "1 2\nhello\n", {answer("1-2=-1")}, "\nhello\n"},
	{"after_letters", "7 x rest\n", {failure(prompts, "second number: expected an integer")}, "x rest\n"},
	// Nothing taken at all: the offset goes back to where it started.
	{"fails_at_its_first_byte",
	 "x rest\n",
	 {failure(first_prompt, "first number: expected an integer")},
	 "x rest\n"},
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
	 "rest" + block,
	 true},
	{"white_space_to_a_block_end", at_block_end("", "7 3 rest"), {answer("7-3=4")}, " rest", true},
	{"sign_at_a_block_end", at_block_end("-", "5 3 rest"), {answer("-5-3=-8")}, " rest", true},
	{"zeros_to_a_block_end", at_block_end("00", "12 3 rest"), {answer("12-3=9")}, " rest", true},
	{"zeros_across_a_block_end", at_block_end("00", "0 3 rest"), {answer("0-3=-3")}, " rest", true},
	{"digits_across_a_block_end",
	 at_block_end("12", "34 3 rest"),
	 {answer("1234-3=1231")},
	 " rest",
	 true},
	{"zeros_after_a_digit_across_a_block_end",
	 at_block_end("1", "000000000 3 rest"),
	 {answer("1000000000-3=999999997")},
	 " rest",
	 true},
	{"out_of_range_across_a_block_end",
	 at_block_end("2147483", "648 rest"),
	 {failure(first_prompt, "first number: " + expect::range)},
	 " rest",
	 true},
	// Offsets that a 32-bit off_t cannot hold: moved back, and on past the
	// block, as anywhere else.
	{"pairs_past_2_GiB",
	 "7 3\n10 4\n",
	 {answer("7-3=4"), answer("10-4=6"), failure(first_prompt, "first number: end of input")},
	 "",
	 false,
	 3LL << 30},
	{"blocks_across_2_GiB", "7" + block + "3 rest", {answer("7-3=4")}, " rest", true, (2LL << 30) - 10},
};

class FileInput : public testing::TestWithParam<Case> {};

TEST_P(FileInput, LeavesTheRestForTheNextReader)
{
	const Case &c = GetParam();
	if (c.about_a_block_end)
		expect_past_a_block_end(c.file);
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

// Standard output on the very file that standard input reads: each prompt
// would land in it, over the numbers or after them, and be read back as
// input. As cat does, the program refuses it before it reads or writes
// anything, and even with no input left: one error line, status 1, and
// the file and its offset as they were. Wine tells the file apart as
// Linux does, so these run there too.
const Outcome refused = failure("", "standard input: input file is output file");

// One open file read and written, as `0<>file 1>&0` makes it, with the
// numbers at each place around the end of the program's first block,
// where a second prompt written over them would cut one in two: from
// well before it to past it.
TEST(SameFile, IsRefusedWhereverTheNumbersStand)
{
	const std::size_t first = block_size - 30;
	const std::size_t last = block_size + 10;
	EXPECT_LT(first, block_size) << "the numbers never stand before the block end";
	expect_past_a_block_end(std::string(last, ' ') + "7 12345\n");
	for (std::size_t at = first; at <= last; ++at) {
		SCOPED_TRACE(testing::Message() << "the numbers " << at << " bytes in");
		const std::string text = std::string(at, ' ') + "7 12345\n";
		child::NamedFile file(text);
		child::Options options;
		options.in =
			options.out = {child::Stream::descriptor, "", file.open(child::Opening::read_write)};
		ASSERT_NO_FATAL_FAILURE(expect::outcome(child::run("", options), refused));
		EXPECT_TRUE(file.content() == text) << "the file changed";
		EXPECT_EQ(child::offset_of(options.in.fd), 0);
	}
}

// The same file however it is opened for each, and by whatever name.
struct SameFile {
	const char *name;
	child::Opening in;
	// None: the very open file of standard input, as `1>&0` makes it.
	std::optional<child::Opening> out;
	bool through_a_link = false;
	std::string file = "7 3\n";
};

const SameFile same_files[] = {
	// As fopen's "a+" opens it: the first prompt would move the offset to
	// the end, and nothing be read.
	{"one_open_file_read_and_appended", child::Opening::read_append, std::nullopt},
	// Even with nothing to read: the first prompt would be read back.
	{"one_empty_open_file", child::Opening::read_write, std::nullopt, false, ""},
	{"read_then_read_and_written", child::Opening::read, child::Opening::read_write},
	{"read_then_appended", child::Opening::read, child::Opening::append},
	{"written_through_a_hard_link", child::Opening::read, child::Opening::read_write, true},
};

class SameFileOpened : public testing::TestWithParam<SameFile> {};

TEST_P(SameFileOpened, IsRefused)
{
	const SameFile &f = GetParam();
	child::NamedFile file(f.file);
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.open(f.in)};
	options.out = {child::Stream::descriptor, "",
		       f.out ? file.open(*f.out, f.through_a_link) : options.in.fd};
	expect::outcome(child::run("", options), refused);
	EXPECT_EQ(file.content(), f.file);
	EXPECT_EQ(child::offset_of(options.in.fd), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SameFileOpened, testing::ValuesIn(same_files), expect::case_name<SameFile>);

// Two files that hold the same bytes are two: the dialogue runs, into the
// second.
TEST(SameFile, TwoFilesAlikeAreNotOne)
{
	child::NamedFile input("7 3\n");
	child::NamedFile output("7 3\n");
	child::Options options;
	options.in = {child::Stream::descriptor, "", input.open(child::Opening::read)};
	options.out = {child::Stream::descriptor, "", output.open(child::Opening::read_write)};
	expect::outcome(child::run("", options), {"", "", 0});
	EXPECT_EQ(output.content(), prompts + "7-3=4");
	EXPECT_EQ(input.content(), "7 3\n");
}

// A pipe into a file, as `printf '7 3\n' | subtract >out` makes it: a pipe
// is no file that the output could be, though Windows tells nothing of
// it but that it is no file on a disk. The dialogue runs, into the file.
TEST(SameFile, APipeIntoAFileIsNotOne)
{
	child::NamedFile output("");
	child::Options options;
	options.out = {child::Stream::descriptor, "", output.open(child::Opening::read_write)};
	expect::outcome(child::run("7 3\n", options), {"", "", 0});
	EXPECT_EQ(output.content(), prompts + "7-3=4");
}

// Neither /dev/null nor one pipe on both, nor a terminal (as in
// interactive_test.cpp), is a file that the output would change: the
// dialogue runs, from /dev/null to its end, and from the pipe through the
// first prompt, which it reads back.
TEST(SameFile, OneDeviceOrPipeOnBothIsNotAFile)
{
	child::Options null;
	null.in = null.out = {child::Stream::file, "/dev/null"};
	expect::outcome(child::run("", null), failure("", "first number: end of input"));
	const child::Pipe pipe;
	child::Options piped;
	piped.in = {child::Stream::descriptor, "", pipe.reader()};
	piped.out = {child::Stream::descriptor, "", pipe.writer()};
	expect::outcome(child::run("", piped), failure("", "first number: expected an integer"));
}

// A file whose second number is none, and whose rest is for the next
// reader, and the line that says so.
const std::string keep = "5 x keep-this-for-the-next-reader\n";
const std::string not_an_integer = "second number: expected an integer";

// Where each of the three standard descriptors goes, in the arrangements
// below: the file that standard input reads, opened anew (by its name or
// its link) or shared with a descriptor before it, as `2>&0` shares it;
// another file; /dev/null; a pipe to the test; or nowhere.
struct To {
	enum Place { file, shared, other_file, null_device, pipe, closed } place = pipe;
	child::Opening how = child::Opening::read; // of the file or the other one
	int descriptor = 0;			   // shared: of the three, the one it shares
	bool through_the_link = false;
};

To opened(child::Opening how, bool through_the_link = false)
{
	return {To::file, how, 0, through_the_link};
}

To shared(int descriptor)
{
	return {To::shared, child::Opening::read, descriptor};
}

const To other_file{To::other_file, child::Opening::append};
const To null_device{To::null_device};
const To piped{To::pipe};
const To closed{To::closed};

// The options that put the three descriptors where `to` says, on `file`
// and `other`.
child::Options arrange(const To (&to)[3], child::NamedFile &file, child::NamedFile &other)
{
	child::Options options;
	child::Redirect *const redirects[] = {&options.in, &options.out, &options.err};
	for (int fd = 0; fd <= 2; ++fd) {
		const To &t = to[fd];
		child::Redirect &r = *redirects[fd];
		switch (t.place) {
		case To::file:
			r = {child::Stream::descriptor, "", file.open(t.how, t.through_the_link)};
			break;
		case To::shared:
			r = *redirects[t.descriptor];
			break;
		case To::other_file:
			r = {child::Stream::descriptor, "", other.open(t.how)};
			break;
		case To::null_device:
			r = {child::Stream::file, "/dev/null"};
			break;
		case To::pipe:
			break;
		case To::closed:
			r = {child::Stream::closed, ""};
			break;
		}
	}
	return options;
}

// An arrangement, what the run gives on the pipes, and what each file
// holds after it.
struct Arrangement {
	const char *name;
	std::string file;
	To to[3];
	Outcome want;
	std::string other_holds{}; // the other file, empty before the run
	long long offset = 0;	   // of standard input's open file, after the run
	int failing_fstat = -1;	   // the descriptor whose fstat fails
	int fstat_error = EPERM;   // and with what
	int fcntl_error = 0;	   // what its fcntl(F_GETFD) fails with, if anything
	child::FailingSeeks failing_seeks = child::FailingSeeks::none;
};

// Whether `a` needs the seccomp filter, which needs the descriptors given
// as they are.
bool filtered(const Arrangement &a)
{
	return a.failing_fstat >= 0 || a.failing_seeks != child::FailingSeeks::none;
}

// Runs the program as `a` arranges it, and checks what it gives and what
// each file holds after it: the file that standard input reads, byte for
// byte as it was.
void check(const Arrangement &a)
{
	child::NamedFile file(a.file);
	child::NamedFile other("");
	child::Options options = arrange(a.to, file, other);
	options.failing_fstat = a.failing_fstat;
	options.fstat_error = a.fstat_error;
	options.fcntl_error = a.fcntl_error;
	options.failing_seeks = a.failing_seeks;
	expect::outcome(child::run("", options), a.want);
	EXPECT_EQ(file.content(), a.file) << "the file that standard input reads changed";
	EXPECT_EQ(other.content(), a.other_holds) << "in the other file";
	if (a.to[0].place == To::file) {
		EXPECT_EQ(child::offset_of(options.in.fd), a.offset);
	}
}

// Standard error on the very file that standard input reads: any line
// there would land in the input, over the rest that the next reader is to
// find, or after it, as the refusal of standard output would. The program
// writes none there, and the status is 1 all the same; on any other file
// the line comes. Wine tells the file apart as Linux does, so these run
// there too.
const Arrangement errors_on_the_input[] = {
	// <f 1<>f 2>&1
	{"refused_on_a_second_open_file",
	 "7 3\n",
	 {opened(child::Opening::read), opened(child::Opening::read_write), shared(1)},
	 {"", "", 1}},
	// 0<>f 1>&0 2>&0
	{"refused_on_one_open_file",
	 "7 3\n",
	 {opened(child::Opening::read_write), shared(0), shared(0)},
	 {"", "", 1}},
	// <f >>f 2>&1
	{"refused_on_a_file_appended",
	 "7 3\n",
	 {opened(child::Opening::read), opened(child::Opening::append), shared(1)},
	 {"", "", 1}},
	// 0<>f 2>&0 >/dev/null: the offset is given back to just before the
	// x, where the line would land on the unread rest.
	{"error_on_the_unread_rest",
	 keep,
	 {opened(child::Opening::read_write), null_device, shared(0)},
	 {"", "", 1},
	 "",
	 2},
	// <f 2>>f
	{"error_appended",
	 keep,
	 {opened(child::Opening::read), piped, opened(child::Opening::append)},
	 {expect::prompts, "", 1},
	 "",
	 2},
	// <f 2>>link, the file by its other name
	{"error_appended_through_a_link",
	 keep,
	 {opened(child::Opening::read), piped, opened(child::Opening::append, true)},
	 {expect::prompts, "", 1},
	 "",
	 2},
	// 0<>f 1>&0 2>>g
	{"refused_on_another_file",
	 "7 3\n",
	 {opened(child::Opening::read_write), shared(0), other_file},
	 {"", "", 1},
	 error("standard input: input file is output file")},
	// 0<>f >/dev/null 2>>g
	{"error_on_another_file",
	 keep,
	 {opened(child::Opening::read_write), null_device, other_file},
	 {"", "", 1},
	 error(not_an_integer),
	 2},
	// 0<>f 2>&0 >/dev/null, the offset's move on past the blank before
	// the x failing (a seccomp filter): the line that says so would land
	// just after the 7, where the failed move left the offset.
	{.name = "give_back_failing_on_the_unread_rest",
	 .file = "7 x keep\n",
	 .to = {opened(child::Opening::read_write), null_device, shared(0)},
	 .want = {"", "", 1},
	 .offset = 1,
	 .failing_seeks = child::FailingSeeks::forward},
};

class ErrorOnTheInput : public testing::TestWithParam<Arrangement> {};

TEST_P(ErrorOnTheInput, IsNotWritten)
{
	const Arrangement &a = GetParam();
	if (filtered(a))
		TEST_NEEDS(seek_filter, descriptors);
	check(a);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorOnTheInput, testing::ValuesIn(errors_on_the_input),
			 expect::case_name<Arrangement>);

// Where the system cannot tell what standard output is, here because a
// seccomp filter fails fstat on it, the program cannot know whether the
// output is the input, and does not write there on a guess: it refuses it,
// with the system's reason, as cat does; the same where standard output
// is a regular file and the system cannot tell what standard input is.
// Where it cannot tell what standard error is, it writes no line there. A
// closed descriptor is no file at all, and changes nothing.
const std::string not_permitted = "Operation not permitted";

const Arrangement unknowns[] = {
	// 0<>f 1>&0, its fstat failing
	{"output_on_the_input",
	 "7 3\n",
	 {opened(child::Opening::read_write), shared(0), piped},
	 failure("", "standard output: " + not_permitted),
	 "",
	 0,
	 1},
	{"output_a_pipe",
	 "7 3\n",
	 {opened(child::Opening::read), piped, piped},
	 failure("", "standard output: " + not_permitted),
	 "",
	 0,
	 1},
	{"input_with_output_a_file",
	 "7 3\n",
	 {opened(child::Opening::read), other_file, piped},
	 failure("", "standard input: " + not_permitted),
	 "",
	 0,
	 0},
	// A pipe cannot be the file that standard input reads, whatever that is.
	{"input_with_output_a_pipe",
	 "7 3\n",
	 {opened(child::Opening::read), piped, piped},
	 answer("7-3=4"),
	 "",
	 3,
	 0},
	{"error_a_pipe",
	 keep,
	 {opened(child::Opening::read), piped, piped},
	 {expect::prompts, "", 1},
	 "",
	 2,
	 2},
	{"error_a_file",
	 keep,
	 {opened(child::Opening::read), piped, other_file},
	 {expect::prompts, "", 1},
	 "",
	 2,
	 2},
	{"input_with_error_a_file",
	 keep,
	 {opened(child::Opening::read), piped, other_file},
	 {expect::prompts, "", 1},
	 "",
	 2,
	 0},
	// Closed, with the other one a file, fstat failing on none.
	{"input_closed_output_a_file",
	 "",
	 {closed, other_file, piped},
	 {"", error("read error: Bad file descriptor"), 1},
	 first_prompt},
	{"input_closed_error_a_file",
	 "",
	 {closed, piped, other_file},
	 {first_prompt, "", 1},
	 error("read error: Bad file descriptor")},
};

class UnknownIdentity : public testing::TestWithParam<Arrangement> {};

TEST_P(UnknownIdentity, IsNotGuessed)
{
	const Arrangement &a = GetParam();
	TEST_NEEDS(descriptors);
	if (filtered(a))
		TEST_NEEDS(seek_filter);
	check(a);
}

INSTANTIATE_TEST_SUITE_P(Table, UnknownIdentity, testing::ValuesIn(unknowns), expect::case_name<Arrangement>);

// EBADF from fstat, as a FUSE file system or a sandbox may answer on an
// open descriptor, says nothing certain: only a descriptor that the
// system itself does not know is closed. Each standard descriptor in
// turn, with standard output, standard error or both on the file that
// standard input reads: the file stays as it was, standard output on it
// is refused, with the system's reason where a line can be written, and
// no line is written on a standard error that may be the file.
const std::string bad_descriptor = "Bad file descriptor";

const Arrangement bad_descriptors[] = {
	// 0<>f 1>&0, fstat failing on standard input
	{.name = "on_0_output_on_the_input",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read_write), shared(0), piped},
	 .want = failure("", "standard input: " + bad_descriptor),
	 .failing_fstat = 0,
	 .fstat_error = EBADF},
	// <f 2>>f
	{.name = "on_0_error_on_the_input",
	 .file = keep,
	 .to = {opened(child::Opening::read), piped, opened(child::Opening::append)},
	 .want = {expect::prompts, "", 1},
	 .offset = 2,
	 .failing_fstat = 0,
	 .fstat_error = EBADF},
	// 0<>f 1>&0 2>&0
	{.name = "on_0_both_on_the_input",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read_write), shared(0), shared(0)},
	 .want = {"", "", 1},
	 .failing_fstat = 0,
	 .fstat_error = EBADF},
	// 0<>f 1>&0, fstat failing on standard output
	{.name = "on_1_output_on_the_input",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read_write), shared(0), piped},
	 .want = failure("", "standard output: " + bad_descriptor),
	 .failing_fstat = 1,
	 .fstat_error = EBADF},
	// <f >>g 2>>f: refused, with no line, and nothing written on g
	{.name = "on_1_error_on_the_input",
	 .file = keep,
	 .to = {opened(child::Opening::read), other_file, opened(child::Opening::append)},
	 .want = {"", "", 1},
	 .failing_fstat = 1,
	 .fstat_error = EBADF},
	// 0<>f 1>&0 2>&0
	{.name = "on_1_both_on_the_input",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read_write), shared(0), shared(0)},
	 .want = {"", "", 1},
	 .failing_fstat = 1,
	 .fstat_error = EBADF},
	// <f, standard output a pipe: an open one, refused as unknown
	{.name = "on_1_output_a_pipe",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read), piped, piped},
	 .want = failure("", "standard output: " + bad_descriptor),
	 .failing_fstat = 1,
	 .fstat_error = EBADF},
	// The same where a sandbox refuses fcntl too: not closed either.
	{.name = "on_1_output_a_pipe_its_flags_refused",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read), piped, piped},
	 .want = failure("", "standard output: " + bad_descriptor),
	 .failing_fstat = 1,
	 .fstat_error = EBADF,
	 .fcntl_error = EPERM},
	// 0<>f 1>&0, fstat failing on standard error: refused, with no line
	{.name = "on_2_output_on_the_input",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read_write), shared(0), piped},
	 .want = {"", "", 1},
	 .failing_fstat = 2,
	 .fstat_error = EBADF},
	// <f 2>>f
	{.name = "on_2_error_on_the_input",
	 .file = keep,
	 .to = {opened(child::Opening::read), piped, opened(child::Opening::append)},
	 .want = {expect::prompts, "", 1},
	 .offset = 2,
	 .failing_fstat = 2,
	 .fstat_error = EBADF},
	// 0<>f 1>&0 2>&0
	{.name = "on_2_both_on_the_input",
	 .file = "7 3\n",
	 .to = {opened(child::Opening::read_write), shared(0), shared(0)},
	 .want = {"", "", 1},
	 .failing_fstat = 2,
	 .fstat_error = EBADF},
};

class EbadfFromFstat : public testing::TestWithParam<Arrangement> {};

TEST_P(EbadfFromFstat, IsNoClosedDescriptor)
{
	TEST_NEEDS(descriptors, seek_filter);
	check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, EbadfFromFstat, testing::ValuesIn(bad_descriptors),
			 expect::case_name<Arrangement>);

// One inode number on two file systems is two files: the input on the
// temporary folder's, the output or error on the failing file system,
// in a file that reports the input's inode number as its own. Wine
// would take the two for one, as its volume serial number is one for
// every file of its drive Z:.
struct OneNumber {
	const char *name;
	bool on_error; // or on standard output
	std::string input;
	Outcome want;
	std::string written;
};

const OneNumber one_numbers[] = {
	{"output", false, "7 3\n", {"", "", 0}, expect::prompts + "7-3=4"},
	{"error", true, keep, {expect::prompts, "", 1}, error(not_an_integer)},
};

class OneInodeNumber : public testing::TestWithParam<OneNumber> {
protected:
	void SetUp() override { TEST_NEEDS(volumes, failing_file_system); }
};

TEST_P(OneInodeNumber, OnTwoFileSystemsIsTwoFiles)
{
	const OneNumber &n = GetParam();
	child::NamedFile input(n.input);
	child::Options options;
	options.in = {child::Stream::descriptor, "", input.open(child::Opening::read)};
	const unsigned long long number = child::inode_of(options.in.fd);
	const std::string path = expect::failing_file_system().path("inode-" + std::to_string(number));
	ASSERT_EQ(child::inode_of(path), number)
		<< "the failing file system does not report the number given";
	(n.on_error ? options.err : options.out) = {child::Stream::file, path};
	expect::outcome(child::run("", options), n.want);
	std::ostringstream written;
	written << std::ifstream(path, std::ios::binary).rdbuf();
	EXPECT_EQ(written.str(), n.written);
	EXPECT_EQ(input.content(), n.input);
}

INSTANTIATE_TEST_SUITE_P(Table, OneInodeNumber, testing::ValuesIn(one_numbers), expect::case_name<OneNumber>);

// Input opened with O_DIRECT can be read only into an aligned block and
// from an aligned offset, also after bytes were given back.
struct Direct {
	const char *name;
	std::string file;
	std::string result;
	bool about_a_block_end = false;
};

const Direct directs[] = {
	{"one_block", "7\n3\n", "7-3=4"},
	{"second_number_in_the_next_block", "7" + block + "3\n", "7-3=4", true},
};

class DirectInput : public testing::TestWithParam<Direct> {};

TEST_P(DirectInput, IsReadInFull)
{
	const Direct &d = GetParam();
	if (d.about_a_block_end)
		expect_past_a_block_end(d.file);
	const child::SharedFile file(d.file, true);
	if (file.descriptor() < 0)
		GTEST_SKIP() << "the temporary folder's file system refuses O_DIRECT";
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	expect::outcome(child::run("", options), answer(d.result));
}

INSTANTIATE_TEST_SUITE_P(Table, DirectInput, testing::ValuesIn(directs), expect::case_name<Direct>);

// With the moves of the offset made to fail (a seccomp filter), those
// forward or all, a read error, not a silent loss: the rest of a file
// would be lost to the next reader, or reading on would read the wrong
// bytes.
struct SeekFails {
	const char *name;
	std::string file;
	Outcome want;
	child::FailingSeeks failing = child::FailingSeeks::forward;
	bool about_a_block_end = false;
};

const std::string seek_error = error("read error: Input/output error");

const SeekFails seek_failures[] = {
	// Back past " 3\n" at the second prompt, then on past the 3 before
	// the result.
	{"giving_back", "7 3\n", {prompts, seek_error, 1}},
	// Back past the block at the second prompt, then on to its end before
	// the next block is read.
	{"moving_on_to_the_next_block",
	 "7" + block + "3\n",
	 {prompts, seek_error, 1},
	 child::FailingSeeks::forward,
	 true},
	// Back past " x\n" at the second prompt, then on past the blank
	// before the error line: the failed move has a line of its own first.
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
	if (f.about_a_block_end)
		expect_past_a_block_end(f.file);
	const child::SharedFile file(f.file);
	child::Options options;
	options.in = {child::Stream::descriptor, "", file.descriptor()};
	options.failing_seeks = f.failing;
	expect::outcome(child::run("", options), f.want);
}

INSTANTIATE_TEST_SUITE_P(Table, SeekFailure, testing::ValuesIn(seek_failures), expect::case_name<SeekFails>);

} // namespace
