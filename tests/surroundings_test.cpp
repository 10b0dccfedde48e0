// Standard descriptors that are closed, full, broken or not readable: a
// clear error line, if standard error can take one, and status 1.

#include "child.hpp"
#include "expect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using child::Redirect;
using child::Stream;
using expect::error;
using expect::first_prompt;

struct Case {
	const char *name;
	child::Options options;
	std::string out;
	std::string err;
};

void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name;
}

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
	{"input_closed", on(closed, piped, piped), first_prompt, error("read error: Bad file descriptor")},
	{"input_directory", on(directory, piped, piped), first_prompt, error("read error: Is a directory")},
	{"output_closed", on(piped, closed, piped), "", error("write error: Bad file descriptor")},
	{"output_full", on(piped, full, piped), "", error("write error: No space left on device")},
	{"output_full_error_closed", on(piped, full, closed), "", ""},
	{"output_closed_error_full", on(piped, closed, full), "", ""},
	{"input_closed_error_closed", on(closed, piped, closed), first_prompt, ""},
};

class Surroundings : public testing::TestWithParam<Case> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
	}
};

TEST_P(Surroundings, FailWithStatusOne)
{
	const Case &c = GetParam();
	const child::Result r = child::run("7\n3\n", c.options);
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.out, c.out);
	EXPECT_EQ(r.err, c.err);
	EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, Surroundings, testing::ValuesIn(cases), expect::case_name<Case>);

// A reader that has gone away ends the program by SIGPIPE, as it would any
// Unix tool.
TEST_F(Surroundings, ReaderGoneEndsTheProgramBySignal)
{
	const child::Result r = child::run("7\n3\n", on(piped, {Stream::broken_pipe, ""}, piped));
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.signal, SIGPIPE);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
}

// The same for standard error: its reader gone, the error line ends the
// program by SIGPIPE.
TEST_F(Surroundings, ErrorReaderGoneEndsTheProgramBySignal)
{
	const child::Result r = child::run("7\n3\n", on(piped, full, {Stream::broken_pipe, ""}));
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.signal, SIGPIPE);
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

void PrintTo(const Gone &g, std::ostream *os)
{
	*os << g.name;
}

const Gone gone[] = {
	{"before_the_second_prompt", "", first_prompt, "7\n"},
	{"before_the_result", "7\n", expect::prompts, "3\n"},
};

class ReaderGone : public testing::TestWithParam<Gone> {
protected:
	void SetUp() override
	{
		if (child::lacks("signals"))
			GTEST_SKIP() << "no SIGPIPE to ignore where the program runs";
	}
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
	const child::Result r = s.finish();
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.signal, 0);
	EXPECT_EQ(r.err, error("write error: Broken pipe"));
	EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderGone, testing::ValuesIn(gone), expect::case_name<Gone>);

// A file-size limit that leaves room for only part of the output: a write
// fails part way or at its start, at each of the three places one can.
struct Limit {
	const char *name;
	long long bytes;
	bool signal_ignored; // SIGXFSZ; its default action ends the program
	std::string written;
};

void PrintTo(const Limit &l, std::ostream *os)
{
	*os << l.name;
}

const std::string result = "2147483647--1=2147483648";

const Limit limits[] = {
	{"no_room_at_all", 0, true, ""},
	{"first_prompt_only", 20, true, first_prompt},
	{"part_of_the_second_prompt", 30, true, expect::prompts.substr(0, 30)},
	{"both_prompts", 42, true, expect::prompts},
	{"part_of_the_result", 50, true, expect::prompts + result.substr(0, 8)},
	{"both_prompts_signal_by_default", 42, false, expect::prompts},
};

class FileSizeLimit : public testing::TestWithParam<Limit> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
		if (child::lacks("file-size-limit"))
			GTEST_SKIP() << "the program, as run here, must write files of its own at exit";
	}
};

TEST_P(FileSizeLimit, WriteFailsWithFileTooLarge)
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
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(written, l.written);
	if (l.signal_ignored) {
		EXPECT_EQ(r.err, error("write error: File too large"));
		EXPECT_EQ(r.exit_code, 1);
	} else {
		EXPECT_EQ(r.signal, SIGXFSZ);
		EXPECT_EQ(r.err, "");
	}
}

INSTANTIATE_TEST_SUITE_P(Table, FileSizeLimit, testing::ValuesIn(limits), expect::case_name<Limit>);

// A read error that strikes after earlier reads worked. Standard input is
// this test's own memory, read through /proc/self/mem from just before a
// page that is not mapped: the first read gets the bytes up to it, the
// next fails with EIO.
struct LateRead {
	const char *name;
	std::string before; // the last bytes before the hole
	std::string out;
};

void PrintTo(const LateRead &l, std::ostream *os)
{
	*os << l.name;
}

const LateRead late_reads[] = {
	{"at_the_second_number", "7\n", expect::prompts},
	{"in_the_digits_of_the_first", "12", first_prompt},
};

class ReadErrorLate : public testing::TestWithParam<LateRead> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
		page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
		void *pages =
			mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		ASSERT_NE(pages, MAP_FAILED);
		hole_ = static_cast<char *>(pages) + page_;
		ASSERT_EQ(munmap(hole_, page_), 0);
		memory_ = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
		if (memory_ < 0)
			GTEST_SKIP() << "no /proc/self/mem here";
	}
	void TearDown() override
	{
		if (memory_ >= 0)
			close(memory_);
		if (hole_ != nullptr)
			munmap(hole_ - page_, page_);
	}

	std::size_t page_ = 0;
	char *hole_ = nullptr;
	int memory_ = -1;
};

TEST_P(ReadErrorLate, IsReportedAsAReadError)
{
	const LateRead &l = GetParam();
	char *start = hole_ - l.before.size();
	std::copy(l.before.begin(), l.before.end(), start);
	ASSERT_EQ(lseek(memory_, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start)), SEEK_SET),
		  static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start)));
	const child::Result r = child::run("", on({Stream::descriptor, "", memory_}, piped, piped));
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.out, l.out);
	EXPECT_EQ(r.err, error("read error: Input/output error"));
	EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadErrorLate, testing::ValuesIn(late_reads), expect::case_name<LateRead>);

// However small the address space, the program never aborts: either the
// system cannot start it at all, or it runs the whole dialogue. It needs
// no memory of its own to be allocated, so no allocation can fail it.
TEST(AddressSpace, TightLimitNeverAborts)
{
	if (child::lacks("address-limit"))
		GTEST_SKIP() << "the program, as run here, needs a large address space";
	const std::string answer = expect::prompts + "7-3=4";
	long long ran_from = -1;
	for (long long kib = 256; kib <= 65536; kib += 64) {
		child::Options options;
		options.address_space_limit = kib * 1024;
		const child::Result r = child::run("7\n3\n", options);
		ASSERT_FALSE(r.timed_out) << kib << " KiB";
		const bool ran = r.out == answer && r.err.empty() && r.exit_code == 0;
		// Killed by the kernel or by the C library's start-up code, or the
		// dynamic loader could not map a library: before any output.
		const bool not_started =
			r.out.empty() && (r.signal == SIGSEGV || r.signal == SIGKILL || r.exit_code == 127);
		EXPECT_TRUE(ran || not_started)
			<< "under " << kib << " KiB: out \"" << r.out << "\", err \"" << r.err
			<< "\", status " << r.exit_code << ", signal " << r.signal;
		if (ran && ran_from < 0)
			ran_from = kib;
		if (ran_from >= 0 && kib >= ran_from + 1024)
			break; // a megabyte more changes nothing
	}
	EXPECT_GE(ran_from, 0) << "the program never ran under 64 MiB";
	std::cout << "runs from " << ran_from << " KiB of address space\n";
}

} // namespace
