// Faults that the system gives only now and then, made on purpose: a file
// system whose files fail, a read that fails part way, a write whose
// reader has gone, a read that a signal interrupts. The limits and the
// seccomp filter of a child are among its Options (spawn.hpp), and are
// made in faults.cpp too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

namespace child {

// True where Options::failing_seeks and failing_fstat can be given: where
// the tests were built with libseccomp.
bool can_filter_calls();

// A file system of the tests' own, mounted on a new folder while this
// lives (tests/failing_fs.cpp), whose files fail by name:
//  - "EIO", "ENOSPC": writing works, but closing the file fails with the
//    error it is named after, as NFS reports a failed write only at
//    close; "ok" closes cleanly;
//  - "takes-nothing": every write takes nothing and reports no error;
//  - "three-bytes-a-write": every write takes three bytes at the most,
//    which the file keeps, to be read back;
//  - "takes-the-first-write": the first write after the file is opened
//    is taken, every later one takes nothing;
//  - "fails-its-first-read": the first read after the file is opened
//    fails with EIO, the later ones give "7 3\n";
//  - "interrupted-EINTR", "interrupted-ok": a close by the process that
//    wrote to the file waits until the kernel interrupts the flush, as it
//    does when the process is stopped, then fails with EINTR or succeeds;
//    meanwhile the file "flush-waiting" exists;
//  - "inode-N", for any number N: a file that reports N as its inode
//    number and keeps what is written to it.
class FailingFileSystem {
public:
	// Why FUSE cannot mount it here (no device, no fusermount3, no
	// permission), empty once it is mounted. A file system that ends
	// otherwise before it mounts, crashed or failed, throws: a fault of
	// the tests, never a reason to skip them.
	std::string unavailable;

	FailingFileSystem();
	FailingFileSystem(const FailingFileSystem &) = delete;
	FailingFileSystem &operator=(const FailingFileSystem &) = delete;
	~FailingFileSystem();

	[[nodiscard]] std::string path(const std::string &name) const { return folder_ + "/" + name; }
	// Returns once the file `name` exists on it; fails the test on a
	// timeout first.
	void wait_for(const std::string &name) const;

private:
	std::string folder_;
	int pid_ = -1;
};

// A descriptor whose reads give `before` and then fail with EIO: this
// process's own memory, read through /proc/self/mem from just before a
// page that is not mapped.
class ReadFailsAfter {
public:
	explicit ReadFailsAfter(std::string_view before);
	ReadFailsAfter(const ReadFailsAfter &) = delete;
	ReadFailsAfter &operator=(const ReadFailsAfter &) = delete;
	~ReadFailsAfter();

	// -1 where the system has no /proc/self/mem.
	int descriptor() const { return fd_; }

private:
	char *page_ = nullptr;
	std::size_t size_;
	int fd_ = -1;
};

// SIGPIPE ignored while this lives, so that a write to a pipe whose reader
// has gone fails with EPIPE; its disposition before comes back at the end.
class SigpipeIgnored {
public:
	SigpipeIgnored();
	SigpipeIgnored(const SigpipeIgnored &) = delete;
	SigpipeIgnored &operator=(const SigpipeIgnored &) = delete;
	~SigpipeIgnored();
};

// While this lives, SIGALRM has a handler installed without SA_RESTART,
// so that a blocking call that it interrupts ends with EINTR. The handler
// closes the descriptor given, the first time it runs, or this does at
// its end. The disposition before comes back at the end.
class ClosingAlarm {
public:
	explicit ClosingAlarm(int descriptor);
	ClosingAlarm(const ClosingAlarm &) = delete;
	ClosingAlarm &operator=(const ClosingAlarm &) = delete;
	~ClosingAlarm();

	// Sends SIGALRM to `thread` alone.
	static void send(std::thread &thread);
	// How many times the handler has run.
	[[nodiscard]] static int runs();
};

} // namespace child
