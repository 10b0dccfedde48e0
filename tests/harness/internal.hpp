// What the harness's own files share with one another; no test includes
// it. Each group is defined in the file named above it.
#pragma once

#include "spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace child {

using Clock = std::chrono::steady_clock;

// A call to the system that failed is the harness's fault, or the
// machine's, never the program's: it ends the test with the call's error.
[[noreturn]] inline void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The milliseconds left until `deadline`, as poll() takes them.
inline int poll_wait(Clock::time_point deadline)
{
	const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
	return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// settings.cpp

// An environment variable, or the value built in under the same name.
std::string setting(const char *name, const char *built_in);
// TMPDIR, or /tmp.
std::string temporary_folder();

// bytes.cpp

// A new pipe, both ends closed on exec.
void open_pipe(int (&ends)[2]);
// Shrinks a pipe to one page and fills it but for `room` bytes.
void leave_room(int write_end, long long room);
// How many NUL bytes leave_room fills the pipe with: a page but `room`.
std::size_t filler_before(long long room);
// A new pair of connected sockets, both closed on exec, for a child's
// standard input (`for_input`) or output: the child's end, ends[0], has a
// time-out (SO_RCVTIMEO or SO_SNDTIMEO) of timeout(); an output with
// `room` 0 is filled first so that not even one byte fits.
void open_socket_pair(int (&ends)[2], bool for_input, long long room);
// Closes `fd`, if open, and marks it closed (-1).
void close_fd(int &fd);
// Appends what `fd` has to `to`; closes it at the end of output. A
// terminal's master reports the end as EIO.
void take(int &fd, std::string &to);

// faults.cpp

// In the child, between fork and exec, so async-signal-safe: the
// limits that `options` sets (RLIMIT_FSIZE, RLIMIT_AS); false, with errno
// set, where one cannot be had.
bool impose_limits(const Options &options);
// The seccomp filter under which the calls that `options` names fail: the
// moves of standard input's offset that failing_seeks names, with EIO,
// and fstat of the descriptor failing_fstat, with fstat_error, and its
// fcntl(F_GETFD), with fcntl_error if that is not 0. Made in the test
// by libseccomp, which allocates, and installed in the child by system
// calls alone.
class CallFilter {
public:
	explicit CallFilter(const Options &options);
	// In the child: installs the filter, if any; false, with errno set,
	// where it cannot be had.
	bool install();

private:
	std::string program_; // BPF instructions, as libseccomp exports them
};

// proc.cpp

// The state letter of /proc/<pid>/stat: R running, S sleeping, T stopped.
char state_of(int pid);
// Returns once process `pid` is in `state`; fails the test on a timeout
// first.
void wait_for_state(int pid, char state);

} // namespace child
