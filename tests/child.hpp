// Runs the program under test as a child process, over pipes, sockets or
// on a pseudo-terminal, and makes the surroundings it meets: files,
// descriptors, limits, a file system that fails. This is the test
// binary's one seam to the system: no other file of it calls POSIX.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace child {

// What the child finds on one of its standard descriptors.
enum class Stream {
	pipe,	     // a pipe to or from the test
	closed,	     // no descriptor at all
	file,	     // a path opened for reading (0) or writing (1, 2)
	broken_pipe, // a pipe whose reader is gone before the child starts
	descriptor,  // a descriptor of the test's, shared with the child
	// A socket to or from the test whose child's end has a time-out
	// (SO_RCVTIMEO, SO_SNDTIMEO), on which Linux ends a blocking call
	// with EINTR when the child is stopped and continued.
	socket,
};

struct Redirect {
	Stream kind = Stream::pipe;
	std::string path; // for Stream::file; output files are created empty
	int fd = -1;	  // for Stream::descriptor
	// For output to the test, on a pipe or a socket: how many bytes it
	// takes before a write waits for the test to read (on a socket, none
	// or any); NUL bytes fill the rest, and the test reads them first.
	long long room = -1;
	// The child's descriptor set O_NONBLOCK, as its opener might have:
	// the flag is on the open file description, which the child shares.
	bool non_blocking = false;
};

// Which calls of lseek on standard input fail: none, those to an absolute
// offset (SEEK_SET), or all.
enum class FailingSeeks { none, absolute, all };

struct Options {
	Redirect in, out, err;
	std::vector<std::string> args;	      // after the program's name
	std::vector<std::string> environment; // NAME=VALUE, added to the test's own
	std::vector<int> ignored_signals;     // ignored in the child, as after `trap '' PIPE`
	long long file_size_limit = -1;	      // RLIMIT_FSIZE in bytes; none if negative
	long long address_space_limit = -1;   // RLIMIT_AS in bytes; none if negative
	// Which moves of standard input's offset fail with EIO, as if the file
	// system refused them (a seccomp filter; see can_filter_calls).
	FailingSeeks failing_seeks = FailingSeeks::none;
};

struct Result {
	std::string out, err;
	int exit_code = -1; // -1 when a signal ended the child
	int signal = 0;
	long max_rss_kib = 0;
	bool timed_out = false;
};

// Gives the next piece of input; an empty view ends the input.
using Source = std::function<std::string_view()>;

// The command that starts the program: the words of SUBTRACT_LAUNCHER, if
// any, then SUBTRACT_PROGRAM.
std::vector<std::string> command();

// True when SUBTRACT_TEST_LACKS names `what` among the things that the
// program, as it is run here, cannot be given: "terminal" (a launcher
// stands between it and the terminal), "descriptors" (the launcher keeps
// standard descriptors of its own), "address-limit" (it cannot start in a
// small address space at all, as under a sanitizer or an emulator),
// "file-size-limit" (it writes files of its own, as a coverage build does
// at exit) and "signals" (it has no POSIX signals to ignore, as on Windows).
bool lacks(std::string_view what);

// The line end the program writes on standard error: "\r\n" where
// SUBTRACT_TEST_LINE_END is crlf, as on Windows, and "\n" otherwise.
std::string line_end();

// The number in the environment variable `name`, or `otherwise` where it
// is unset or empty.
long long number_setting(const char *name, long long otherwise);

// How long any one run or wait may take, from SUBTRACT_TEST_TIMEOUT
// (seconds, default 20).
std::chrono::milliseconds timeout();

// True where Options::failing_seeks can be given: Linux, on a processor
// whose system calls the filter knows.
bool can_filter_calls();

// A file system of the tests' own, mounted on a new folder while this
// lives (tests/failing_fs.cpp), whose files fail by name:
//  - "EIO", "ENOSPC": writing works, but closing the file fails with the
//    error it is named after, as NFS reports a failed write only at
//    close; "ok" closes cleanly;
//  - "takes-nothing": every write takes nothing and reports no error;
//  - "interrupted-EINTR", "interrupted-ok": a close by the process that
//    wrote to the file waits until the kernel interrupts the flush, as it
//    does when the process is stopped, then fails with EINTR or succeeds;
//    meanwhile the file "flush-waiting" exists.
class FailingFileSystem {
public:
	// Why it cannot be mounted here, empty once it is.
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

Result run(std::string_view input, const Options &options = {});
Result run(const Source &input, const Options &options = {});

// A child that the test talks to step by step.
class Session {
public:
	// Standard input, output and error are pipes; standard error is read
	// at the end.
	static Session over_pipes(const Options &options = {});
	// Standard input, output and error as `options` gives them; the test
	// talks over those that are pipes or sockets.
	static Session start(const Options &options);
	// All three standard descriptors are one pseudo-terminal.
	static Session on_terminal();

	Session(Session &&other) noexcept;
	Session &operator=(Session &&) = delete;
	~Session();

	// Writes all of `text`, or as much as the child reads before it closes
	// its input.
	void send(std::string_view text);
	void close_input();
	// Stops reading the child's standard output, as a reader that goes
	// away; only over pipes.
	void close_output();
	// Everything read so far, once it ends with `expected`; fails the
	// test on a timeout or an end of output first.
	std::string read_until(std::string_view expected);
	// Reads for `wait`; true if nothing arrived.
	bool quiet_for(std::chrono::milliseconds wait);
	// Once the child sleeps, waiting in a system call, stops it and then
	// continues it, as Ctrl-Z and `fg` would.
	void stop_and_continue();
	// Returns once standard output, a pipe with Redirect::room, is full
	// and the child sleeps, waiting to write more.
	void wait_until_output_full();
	// Returns once the child has ended, having read none of its output
	// meanwhile, so that a full pipe stays full; finish() then reads it.
	void wait_until_ended();
	// Reads to the end of output and reaps the child.
	Result finish();

private:
	Session(int pid, int input, int output, int error);
	int pid_;
	int input_;  // write end (the terminal's master on a terminal)
	int output_; // read end (the same master on a terminal)
	int error_;  // read end, none on a terminal
	std::string seen_;
};

// What some tests hand the program as a descriptor of their own.

// An open file in the tests' temporary folder that holds `content`, `at`
// bytes in, after a hole, with the offset where it starts; removed from
// the folder at once; runs given it in turn share the offset. Opened with
// O_DIRECT if `direct`, and for reading and writing, as `0<>file` opens
// it, if `writable`; else for reading only.
class SharedFile {
public:
	explicit SharedFile(const std::string &content, bool direct = false, long long at = 0,
			    bool writable = false);
	SharedFile(const SharedFile &) = delete;
	SharedFile &operator=(const SharedFile &) = delete;
	~SharedFile();

	// -1 where the file system refuses O_DIRECT.
	int descriptor() const { return fd_; }
	long long offset() const;
	// What the next reader gets: all from the offset to the end.
	std::string rest();
	// All that the file holds, from its start; the offset stays.
	std::string content() const;

private:
	int fd_;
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

// What the tests of the program's own classes, run in this process, read
// from and write to.

// A pipe of the test's own; each end is closed once, at the latest when
// this ends.
class Pipe {
public:
	Pipe();
	Pipe(const Pipe &) = delete;
	Pipe &operator=(const Pipe &) = delete;
	~Pipe();

	[[nodiscard]] int reader() const { return ends_[0]; }
	[[nodiscard]] int writer() const { return ends_[1]; }
	// Writes all of `bytes`, which must fit in the pipe, as 64 KiB do.
	void write(std::string_view bytes) const;
	void close_reader();
	void close_writer();
	// Gives up the write end, for another to close; writer() is -1 after.
	int release_writer();
	// Everything up to the end of the input, once every write end is
	// closed.
	std::string read_to_end() const;

private:
	int ends_[2] = {-1, -1};
};

// Makes descriptor `onto` another descriptor of what `from` is open on,
// as dup2 does, so that what is written to `onto` from now on goes there.
void redirect(int from, int onto);

// The offset of an open file, where the next read would start.
long long offset_of(int descriptor);

// SIGPIPE ignored while this lives, so that a write to a pipe whose reader
// has gone fails with EPIPE; its disposition before comes back at the end.
class SigpipeIgnored {
public:
	SigpipeIgnored();
	SigpipeIgnored(const SigpipeIgnored &) = delete;
	SigpipeIgnored &operator=(const SigpipeIgnored &) = delete;
	~SigpipeIgnored();
};

// The calling thread's id, as the system tells threads apart.
long thread_id();

// True once thread `id` of this process waits in a read of `descriptor`:
// /proc tells the system call it sleeps in, or, where it does not, that
// the thread sleeps.
bool waits_reading(long id, int descriptor);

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
