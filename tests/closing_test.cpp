// Standard output is closed at the end and the close is checked: a file
// system that reports a failed write only when the file is closed, as NFS
// does for quota, a full disk or an I/O error, must not pass for success.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Close {
	const char *name; // of a file on the failing file system: its error
	std::string err;
	int status;
};

void PrintTo(const Close &c, std::ostream *os)
{
	*os << c.name;
}

const Close closes[] = {
	{"EIO", expect::error("write error: Input/output error"), 1},
	{"ENOSPC", expect::error("write error: No space left on device"), 1},
	{"ok", "", 0},
};

class ClosingOutput : public testing::TestWithParam<Close> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors"))
			GTEST_SKIP() << "a launcher keeps descriptors of its own";
		if (!fs_.unavailable.empty())
			GTEST_SKIP() << "no failing file system here: " << fs_.unavailable;
	}

	child::FailingFileSystem fs_;
};

TEST_P(ClosingOutput, FailureIsReported)
{
	const Close &c = GetParam();
	child::Options options;
	options.out = {child::Stream::file, fs_.path(c.name)};
	const child::Result r = child::run("7\n3\n", options);
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.err, c.err);
	EXPECT_EQ(r.exit_code, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingOutput, testing::ValuesIn(closes), expect::case_name<Close>);

// Stopped and continued (Ctrl-Z and `fg`) while it waits in the close of
// standard output. Linux does not end the close then: it tells the FUSE
// file system that the flush is interrupted, waits (uninterruptibly) for
// its answer, and close returns that answer. A file system that gives up
// the flush fails the close with EINTR, which the program reports: a close
// is never retried, as the descriptor is gone even when it fails (a second
// close would fail with EBADF), and what was to be written may never be.
// One that finishes the flush makes the close succeed. Either way the
// close waits for the interrupt, which the test sends only once the file
// system has the flush, so nothing here hangs on timing.
struct Stop {
	const char *name; // of a file on the failing file system
	std::string err;
	int status;
};

void PrintTo(const Stop &s, std::ostream *os)
{
	*os << s.name;
}

const Stop stops[] = {
	{"EINTR", expect::error("write error: Interrupted system call"), 1},
	{"ok", "", 0},
};

class StoppedInClose : public testing::TestWithParam<Stop> {
protected:
	void SetUp() override
	{
		if (child::lacks("descriptors") || child::lacks("signals"))
			GTEST_SKIP() << "the program, as run here, cannot be stopped in a close of its own";
		if (!fs_.unavailable.empty())
			GTEST_SKIP() << "no failing file system here: " << fs_.unavailable;
	}

	child::FailingFileSystem fs_;
};

TEST_P(StoppedInClose, GetsTheFileSystemsAnswer)
{
	const Stop &stop = GetParam();
	child::Options options;
	options.out = {child::Stream::file, fs_.path(std::string("interrupted-") + stop.name)};
	child::Session s = child::Session::start(options);
	s.send("7\n3\n");
	s.close_input();
	fs_.wait_for("flush-waiting");
	s.stop_and_continue();
	const child::Result r = s.finish();
	ASSERT_FALSE(r.timed_out);
	EXPECT_EQ(r.err, stop.err);
	EXPECT_EQ(r.exit_code, stop.status);
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedInClose, testing::ValuesIn(stops), expect::case_name<Stop>);

} // namespace
