// Runs the program under test as a child process, over pipes or on a
// pseudo-terminal, and makes the files and descriptors that some tests
// give it. This is the tests' one seam to the system: no other test file
// calls POSIX.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace child {

// What the child finds on one of its standard descriptors.
enum class Stream {
	pipe,	     // a pipe to or from the test
	closed,	     // no descriptor at all
	file,	     // a path opened for reading (0) or writing (1, 2)
	broken_pipe, // a pipe whose reader is gone before the child starts
	descriptor,  // a descriptor of the test's, shared with the child
};

struct Redirect {
	Stream kind = Stream::pipe;
	std::string path; // for Stream::file; output files are created empty
	int fd = -1;	  // for Stream::descriptor
};

struct Options {
	Redirect in, out, err;
	std::vector<std::string> args;	      // after the program's name
	std::vector<std::string> environment; // NAME=VALUE, added to the test's own
	std::vector<int> ignored_signals;     // ignored in the child, as after `trap '' PIPE`
	long long file_size_limit = -1;	      // RLIMIT_FSIZE in bytes; none if negative
	long long address_space_limit = -1;   // RLIMIT_AS in bytes; none if negative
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

// True when the program runs through a launcher, whose own memory is
// then measured with the program's.
bool launched();

// True when SUBTRACT_TEST_LACKS names `what` among the things that the
// program, as it is run here, cannot be given: "terminal" (a launcher
// stands between it and the terminal), "descriptors" (the launcher keeps
// standard descriptors of its own), "memory" (its peak memory cannot be
// read apart from the launcher's), "address-limit" (it cannot start in a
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

Result run(std::string_view input, const Options &options = {});
Result run(const Source &input, const Options &options = {});

// A child that the test talks to step by step.
class Session {
public:
	// Standard input, output and error are pipes; standard error is read
	// at the end.
	static Session over_pipes(const Options &options = {});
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
	// The child's peak resident memory so far, in KiB; -1 where the
	// system does not tell.
	long peak_memory_kib() const;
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

// True when the C library here has the locale `name`: a test that names
// a missing one in the program's environment would only test "C".
bool locale_installed(const std::string &name);

// What some tests hand the program as a descriptor of their own.

// An open file that holds what it is made with, its offset at its start,
// removed from its folder at once; runs given it in turn share the offset.
class SharedFile {
public:
	explicit SharedFile(std::string_view content);
	SharedFile(const SharedFile &) = delete;
	SharedFile &operator=(const SharedFile &) = delete;
	~SharedFile();

	int descriptor() const { return fd_; }
	// What the next reader gets: all from the offset to the end.
	std::string rest();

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

} // namespace child
