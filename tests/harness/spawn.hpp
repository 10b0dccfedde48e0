// Starting the program under test as a child process and talking to it:
// a whole run at once, or a session step by step, over pipes, sockets or
// a pseudo-terminal.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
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
	// Room on standard output, if not none, holds the first prompt: the
	// harness takes its arrival for the program's start.
	long long room = -1;
	// The child's descriptor set O_NONBLOCK, as its opener might have:
	// the flag is on the open file description, which the child shares.
	bool non_blocking = false;
};

// Which calls of lseek on standard input fail: none, those by a positive
// offset, which move it forward, or all.
enum class FailingSeeks { none, forward, all };

struct Options {
	Redirect in, out, err;
	std::vector<std::string> args;	      // after the program's name
	std::vector<std::string> environment; // NAME=VALUE, added to the test's own
	std::vector<int> ignored_signals;     // ignored in the child, as after `trap '' PIPE`
	long long file_size_limit = -1;	      // RLIMIT_FSIZE in bytes; none if negative
	long long address_space_limit = -1;   // RLIMIT_AS in bytes; none if negative
	long long descriptor_limit = -1;      // RLIMIT_NOFILE; none if negative
	// Which moves of standard input's offset fail with EIO, as if the file
	// system refused them (a seccomp filter; see can_filter_calls).
	FailingSeeks failing_seeks = FailingSeeks::none;
	// The standard descriptor, if any, whose fstat fails with fstat_error,
	// as a sandbox may refuse it, or a file system fail it with any error
	// (the same filter); and, where fcntl_error is not 0, whose
	// fcntl(F_GETFD) fails with that, as a sandbox may refuse both.
	int failing_fstat = -1;
	int fstat_error = EPERM;
	int fcntl_error = 0;
};

struct Result {
	std::string out, err;
	int exit_code = -1; // -1 when a signal ended the child
	int signal = 0;
	long max_rss_kib = 0;
	bool timed_out = false;
};

// How many times a start is tried, in all, that the launcher ends
// without having started the program.
constexpr int start_tries = 3;

// Runs the program to its end, giving it `input`. A launcher may end
// without having started the program, as Wine under load may: where the
// run shows it (nothing written on the pipes, where the program would
// have written), the run is made again, up to start_tries in all,
// each retry said on standard error; the last one's failure is the
// harness's, "could not start the program", never an answer of the
// program's.
Result run(std::string_view input, const Options &options = {});

// A child that the test talks to step by step.
class Session {
public:
	// Standard input, output and error are pipes; standard error is read
	// at the end.
	static Session over_pipes(const Options &options = {});
	// Standard input, output and error as `options` gives them; the test
	// talks over those that are pipes or sockets. Under a launcher, with
	// standard output a pipe, plain or with room, it returns once the
	// program has written, having started it again as run() does where
	// it shows no start; a session that shows none only in finish() fails
	// there.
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
	// Returns once the child waits in a read of its standard input; fails
	// the test on a timeout first.
	void wait_until_reading();
	// Returns once the child waits in a write of its standard output;
	// fails the test on a timeout first.
	void wait_until_writing();
	// Returns once standard output, a pipe with Redirect::room, is full
	// and the child sleeps, waiting to write more.
	void wait_until_output_full();
	// Returns once the child has ended, having read none of its output
	// meanwhile, so that a full pipe stays full; finish() then reads it.
	void wait_until_ended();
	// Reads to the end of output and reaps the child.
	Result finish();

private:
	Session(int pid, int input, int output, int error, bool out_shows, bool err_plain, std::size_t held);
	// finish(), whether or not the run shows a start.
	Result collect();
	int pid_;
	int input_;  // write end (the terminal's master on a terminal)
	int output_; // read end (the same master on a terminal)
	int error_;  // read end, none on a terminal
	std::string seen_;
	// Standard output a pipe that the first prompt shows on at once, and
	// standard error a plain pipe that a failure's line shows on.
	bool out_shows_, err_plain_;
	std::size_t held_; // what standard output held before the start
};

} // namespace child
