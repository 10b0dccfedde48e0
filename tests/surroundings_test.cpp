// Standard descriptors that are closed, full, broken or not readable: a
// clear error line, if standard error can take one, and status 1.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace {

using child::Redirect;
using child::Stream;
using expect::failure;
using expect::first_prompt;

struct Case {
	const char *name;
	child::Options options;
	expect::Outcome want;
};

const Redirect piped{Stream::pipe, ""};
const Redirect closed{Stream::closed, ""};
const Redirect full{Stream::file, "/dev/full"};
const Redirect directory{Stream::file, "/"};

child::Options on(const Redirect &in, const Redirect &out, const Redirect &err)
{
	child::Options options;
	options.in = in;
	options.out = out;
	options.err = err;
	return options;
}

const Case cases[] = {
	{"input_closed", on(closed, piped, piped), failure(first_prompt, "read error: Bad file descriptor")},
	{"input_directory", on(directory, piped, piped), failure(first_prompt, "read error: Is a directory")},
	{"output_closed", on(piped, closed, piped), failure("", "write error: Bad file descriptor")},
	{"output_full", on(piped, full, piped), failure("", "write error: No space left on device")},
	{"output_full_error_closed", on(piped, full, closed), {"", "", 1}},
	{"output_closed_error_full", on(piped, closed, full), {"", "", 1}},
	{"input_closed_error_closed", on(closed, piped, closed), {first_prompt, "", 1}},
};

// Most tests here hand the program descriptors of their own.
class OwnDescriptors : public testing::Test {
protected:
	void SetUp() override { TEST_NEEDS(descriptors); }
};

class BadDescriptor : public OwnDescriptors, public testing::WithParamInterface<Case> {};

TEST_P(BadDescriptor, ErrorLineAndStatusOne)
{
	const Case &c = GetParam();
	expect::outcome(child::run("7\n3\n", c.options), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, BadDescriptor, testing::ValuesIn(cases), expect::case_name<Case>);

// A write that takes nothing and reports no error, as a FUSE file with
// direct I/O can answer, would be asked again forever, at full speed: it
// means a full device. On standard error, with nothing more to be said,
// the program just gives up its line.
using TakesNothing = expect::OnFailingFileSystem;

TEST_F(TakesNothing, OnOutputIsAFullDevice)
{
	const child::Result r =
		child::run("7\n3\n", on(piped, {Stream::file, fs().path("takes-nothing")}, piped));
	ASSERT_FALSE(r.timed_out) << "the program kept writing";
	expect::outcome(r, failure("", "write error: No space left on device"));
}

TEST_F(TakesNothing, OnErrorEndsTheLine)
{
	const child::Result r = child::run("", on(piped, piped, {Stream::file, fs().path("takes-nothing")}));
	ASSERT_FALSE(r.timed_out) << "the program kept writing its error line";
	expect::outcome(r, {first_prompt, "", 1});
}

// A write that takes only part of what it was given, as a file system may
// answer: the rest follows, byte for byte, on standard output as on
// standard error, here through a file that takes three bytes a write.
struct ShortWrite {
	const char *name;
	std::string input;
	bool on_error; // or on standard output
	std::string written;
	expect::Outcome want;
};

const ShortWrite short_writes[] = {
	{"on_output", "7\n3\n", false, expect::prompts + "7-3=4", {"", "", 0}},
	{"on_error", "x\n", true, expect::error("first number: expected an integer"), {first_prompt, "", 1}},
};

class ShortWrites : public expect::OnFailingFileSystem, public testing::WithParamInterface<ShortWrite> {};

TEST_P(ShortWrites, TheRestFollows)
{
	const ShortWrite &w = GetParam();
	const Redirect file{Stream::file, fs().path("three-bytes-a-write")};
	const child::Result r =
		child::run(w.input, w.on_error ? on(piped, piped, file) : on(piped, file, piped));
	expect::outcome(r, w.want);
	std::ostringstream written;
	written << std::ifstream(file.path, std::ios::binary).rdbuf();
	EXPECT_EQ(written.str(), w.written);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortWrites, testing::ValuesIn(short_writes), expect::case_name<ShortWrite>);

// A descriptor that its opener made non-blocking: EAGAIN, when nothing has
// arrived or nothing fits, is a read or write error like any other, since
// the program never waits in poll(), as cat does not.
using NonBlocking = OwnDescriptors;

// The test holds the pipe's other end open, and sends nothing, until the
// program has ended.
TEST_F(NonBlocking, EmptyInputIsAReadError)
{
	Redirect in = piped;
	in.non_blocking = true;
	child::Session s = child::Session::start(on(in, piped, piped));
	expect::outcome(s.finish(), failure(first_prompt, "read error: Resource temporarily unavailable"));
}

// The pipe is full before the program starts, and the test reads none of
// it until the program has ended.
TEST_F(NonBlocking, FullOutputIsAWriteError)
{
	Redirect out{Stream::pipe, "", -1, 0};
	out.non_blocking = true;
	child::Session s = child::Session::start(on(piped, out, piped));
	s.wait_until_ended();
	const child::Result r = s.finish();
	expect::outcome(expect::after_filler(r),
			failure("", "write error: Resource temporarily unavailable"));
	EXPECT_TRUE(r.out.starts_with('\0')) << "the pipe was not full";
}

// A reader that has gone away ends the program by SIGPIPE, as it would any
// Unix tool.
using ReaderGoneByDefault = OwnDescriptors;

TEST_F(ReaderGoneByDefault, OutputEndsTheProgramBySigpipe)
{
	expect::outcome(child::run("7\n3\n", on(piped, {Stream::broken_pipe, ""}, piped)),
			expect::killed_by(SIGPIPE));
}

// The same for standard error: its reader gone, the error line ends the
// program by SIGPIPE.
TEST_F(ReaderGoneByDefault, ErrorLineEndsTheProgramBySigpipe)
{
	expect::outcome(child::run("7\n3\n", on(piped, full, {Stream::broken_pipe, ""})),
			expect::killed_by(SIGPIPE));
}

// A reader gone before the program starts, with SIGPIPE ignored where
// there is one: the first prompt's write fails. Windows has no SIGPIPE,
// and there the program takes the system's answer for EPIPE, so this
// runs under Wine too, with the same line.
TEST(ReaderGoneBeforeTheStart, WithSigpipeIgnoredIsABrokenPipe)
{
	child::Options options = on(piped, {Stream::broken_pipe, ""}, piped);
	options.ignored_signals = {SIGPIPE};
	expect::outcome(child::run("7\n3\n", options), failure("", "write error: Broken pipe"));
}

// With SIGPIPE ignored, as after `trap '' PIPE`, a reader that goes away
// after a prompt makes the next write fail: the second prompt's, or the
// result's, the one write that matters most.
struct Gone {
	const char *name;
	std::string answered; // sent while the reader is there
	std::string before;   // what the reader takes before it goes
	std::string input;    // sent once it has gone
};

const Gone gone[] = {
	{"before_the_second_prompt", "", first_prompt, "7\n"},
	{"before_the_result", "7\n", expect::prompts, "3\n"},
};

class ReaderGone : public testing::TestWithParam<Gone> {
protected:
	void SetUp() override { TEST_NEEDS(signals); }
};

TEST_P(ReaderGone, WithSigpipeIgnoredTheWriteFails)
{
	const Gone &g = GetParam();
	child::Options options;
	options.ignored_signals = {SIGPIPE};
	child::Session s = child::Session::over_pipes(options);
	s.send(g.answered);
	EXPECT_EQ(s.read_until(g.before), g.before);
	s.close_output();
	s.send(g.input);
	expect::outcome(s.finish(), failure(g.before, "write error: Broken pipe"));
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderGone, testing::ValuesIn(gone), expect::case_name<Gone>);

// A file-size limit that leaves room for only part of the output: each of
// the three writes, the two prompts and the result, stopped part way or
// at its start. With SIGXFSZ ignored the write fails with "File too
// large"; by default the signal ends the program.
struct Limit {
	const char *name;
	long long bytes;
	bool signal_ignored; // SIGXFSZ; its default action ends the program
	std::string written;
};

const std::string result = "2147483647--1=2147483648";

const Limit limits[] = {
	{"no_room_at_all", 0, true, ""},
	{"part_of_the_first_prompt", 10, true, first_prompt.substr(0, 10)},
	{"first_prompt_only", 20, true, first_prompt},
	{"part_of_the_second_prompt", 30, true, expect::prompts.substr(0, 30)},
	{"both_prompts", 42, true, expect::prompts},
	{"part_of_the_result", 50, true, expect::prompts + result.substr(0, 8)},
	{"both_prompts_then_death_by_sigxfsz", 42, false, expect::prompts},
};

class FileSizeLimit : public testing::TestWithParam<Limit> {
protected:
	void SetUp() override { TEST_NEEDS(descriptors, file_size_limit); }
};

TEST_P(FileSizeLimit, OutputStopsAtTheLimit)
{
	const Limit &l = GetParam();
	// Other runs of this test at the same time share the folder: CI runs
	// a suite for each processor side by side.
	const std::string path = testing::TempDir() + "subtract-limit-" + l.name + "-" +
				 std::to_string(std::random_device{}());
	child::Options options = on(piped, {Stream::file, path}, piped);
	options.file_size_limit = l.bytes;
	if (l.signal_ignored)
		options.ignored_signals = {SIGXFSZ};
	const child::Result r = child::run("2147483647\n-1\n", options);
	std::ostringstream written_out;
	written_out << std::ifstream(path, std::ios::binary).rdbuf();
	const std::string written = written_out.str();
	std::remove(path.c_str());
	expect::outcome(r, l.signal_ignored ? failure("", "write error: File too large")
					    : expect::killed_by(SIGXFSZ));
	EXPECT_EQ(written, l.written);
}

INSTANTIATE_TEST_SUITE_P(Table, FileSizeLimit, testing::ValuesIn(limits), expect::case_name<Limit>);

// A read error that strikes after earlier reads worked: the first read
// gets the bytes before the fault, the next fails with EIO.
struct LateRead {
	const char *name;
	std::string before; // the bytes the first read gets
	std::string out;
};

const LateRead late_reads[] = {
	{"at_the_second_number", "7\n", expect::prompts},
	{"in_the_digits_of_the_first", "12", first_prompt},
};

class ReadErrorLate : public OwnDescriptors, public testing::WithParamInterface<LateRead> {};

TEST_P(ReadErrorLate, IsReportedAsAReadError)
{
	const LateRead &l = GetParam();
	const child::ReadFailsAfter input(l.before);
	if (input.descriptor() < 0)
		GTEST_SKIP() << "no /proc/self/mem here";
	expect::outcome(child::run("", on({Stream::descriptor, "", input.descriptor()}, piped, piped)),
			failure(l.out, "read error: Input/output error"));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadErrorLate, testing::ValuesIn(late_reads), expect::case_name<LateRead>);

// A first read that fails, here once with EIO, is a read error. Only
// EINVAL, which O_DIRECT input gives a block that is not aligned, has the
// read made again, into an aligned block: made again here, the read would
// find "7 3\n".
using FirstReadFails = expect::OnFailingFileSystem;

TEST_F(FirstReadFails, OnceWithAnIOErrorIsAReadError)
{
	expect::outcome(child::run("", on({Stream::file, fs().path("fails-its-first-read")}, piped, piped)),
			failure(first_prompt, "read error: Input/output error"));
}

// How the system and the C library refuse to start a program whose
// address space is too small, all before any output: the kernel or the
// start-up code kills it, or the C library's start-up or the dynamic
// loader gives up with status 127 and says why.
bool refused_to_start(const child::Result &r)
{
	if (!r.out.empty())
		return false;
	if (r.signal == SIGSEGV || r.signal == SIGKILL)
		return true;
	const auto says = [&](const char *text) { return r.err.find(text) != std::string::npos; };
	return r.exit_code == 127 && (says("Fatal glibc error: Cannot allocate TLS block") ||
				      says("cannot allocate TLS data structures for initial thread") ||
				      says("error while loading shared libraries") || says("out of memory"));
}

// However small the address space, the program never aborts: either the
// system cannot start it at all, or it runs the whole dialogue, and once
// it runs it runs under every larger limit. It needs no memory of its own
// to be allocated, so no allocation can fail it.
TEST(AddressSpace, TightLimitNeverAborts)
{
	TEST_NEEDS(address_limit);
	constexpr long long lowest_kib = 256;
	constexpr long long highest_kib = 65536;
	const std::string answer = expect::prompts + "7-3=4";
	long long ran_from = -1;
	for (long long kib = lowest_kib; kib <= highest_kib; kib += 64) {
		child::Options options;
		options.address_space_limit = kib * 1024;
		const child::Result r = child::run("7\n3\n", options);
		ASSERT_FALSE(r.timed_out) << kib << " KiB";
		const bool ran = r.out == answer && r.err.empty() && r.exit_code == 0;
		if (ran && ran_from < 0)
			ran_from = kib;
		EXPECT_TRUE(ran || (ran_from < 0 && refused_to_start(r)))
			<< "under " << kib << " KiB" << (ran_from < 0 ? "" : ", though it ran under less")
			<< ": out \"" << r.out << "\", err \"" << r.err << "\", status " << r.exit_code
			<< ", signal " << r.signal;
	}
	EXPECT_GE(ran_from, 0) << "the program never ran under " << highest_kib << " KiB";
	std::cout << "runs from " << ran_from << " KiB of address space\n";
}

// With no descriptor to spare beyond the standard three, a program linked
// dynamically is refused by its loader, which cannot open the C library:
// it says so and ends with 127 before the program runs. A static program
// opens nothing and needs no descriptor more: it runs the dialogue. How
// the program is linked is read from its file, so that each build shows
// its one outcome; the static preset runs this on a static build.
TEST(DescriptorLimit, OfTheStandardThreeAsTheProgramIsLinked)
{
	TEST_NEEDS(descriptor_limit);
	const child::Linked linked = child::how_linked(child::command().back());
	if (linked == child::Linked::unknown)
		GTEST_SKIP() << "the program is no ELF file of this machine's: how it is linked is unknown";
	child::Options options;
	options.descriptor_limit = 3;
	const child::Result r = child::run("7\n3\n", options);
	if (linked == child::Linked::statically) {
		expect::outcome(r, expect::answer("7-3=4"));
		return;
	}
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err.find("error while loading shared libraries"), std::string::npos)
		<< "not the dynamic loader's refusal: " << r.err;
	EXPECT_EQ(expect::ending(r.exit_code, r.signal), expect::ending(127, 0));
}

} // namespace
