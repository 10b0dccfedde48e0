// Standard output is closed at the end and the close is checked: a file
// system that reports a failed write only when the file is closed, as NFS
// does for quota, a full disk or an I/O error, must not pass for success.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A file on the failing file system, by name, and what a run that writes
// its output there gives.
struct File {
	const char *name;
	expect::Outcome want;
};

// Each file named after the error that its close gives.
const File closes[] = {
	{"EIO", expect::failure("", "write error: Input/output error")},
	{"ENOSPC", expect::failure("", "write error: No space left on device")},
	{"ok", {"", "", 0}},
};

class ClosingOutput : public expect::OnFailingFileSystem, public testing::WithParamInterface<File> {};

TEST_P(ClosingOutput, FailureIsReported)
{
	const File &c = GetParam();
	child::Options options;
	options.out = {child::Stream::file, fs().path(c.name)};
	expect::outcome(child::run("7\n3\n", options), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingOutput, testing::ValuesIn(closes), expect::case_name<File>);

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
// Each after the answer that the interrupted flush gets.
const File stops[] = {
	{"EINTR", expect::failure("", "write error: Interrupted system call")},
	{"ok", {"", "", 0}},
};

class StoppedInClose : public expect::OnFailingFileSystem, public testing::WithParamInterface<File> {
protected:
	void SetUp() override
	{
		TEST_NEEDS(signals);
		OnFailingFileSystem::SetUp();
	}
};

TEST_P(StoppedInClose, GetsTheFileSystemsAnswer)
{
	const File &stop = GetParam();
	child::Options options;
	options.out = {child::Stream::file, fs().path(std::string("interrupted-") + stop.name)};
	child::Session s = child::Session::start(options);
	s.send("7\n3\n");
	s.close_input();
	fs().wait_for("flush-waiting");
	s.stop_and_continue();
	expect::outcome(s.finish(), stop.want);
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedInClose, testing::ValuesIn(stops), expect::case_name<File>);

} // namespace
