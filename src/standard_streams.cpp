// The program's one seam to the operating system: reading standard input
// as it arrives and moving its offset back, writing standard output and
// standard error, and closing standard output.

#include "standard_streams.hpp"

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
long long read_some(char *into, unsigned size)
{
	return _read(0, into, size);
}

long long write_some(int fd, const char *from, unsigned size)
{
	return _write(fd, from, size);
}

int close_output()
{
	return _close(1);
}

// Text-mode input on Windows turns CR LF into LF as it reads, so a count
// of bytes taken says nothing about the offset: nothing is given back, as
// on a pipe.
bool seek_by(long long)
{
	errno = ESPIPE;
	return false;
}
#else
// Linux ends a blocking read or write with EINTR when the process is
// stopped and continued while it waits on a descriptor with a time-out
// (SO_RCVTIMEO, SO_SNDTIMEO), even with no signal handler installed.
long long read_some(char *into, unsigned size)
{
	for (;;) {
		const long long got = read(0, into, size);
		if (got >= 0 || errno != EINTR)
			return got;
	}
}

long long write_some(int fd, const char *from, unsigned size)
{
	for (;;) {
		const long long put = write(fd, from, size);
		if (put >= 0 || errno != EINTR)
			return put;
	}
}

// Even when it fails, close has closed the descriptor: never retried.
int close_output()
{
	return close(1);
}

// Fails (ESPIPE) on a pipe or a terminal, where nothing read can be given
// back.
bool seek_by(long long distance)
{
	return lseek(0, static_cast<off_t>(distance), SEEK_CUR) != -1;
}
#endif

// The system's error number, or 0 once all of [from, to) is written.
int write_all(int fd, const char *from, const char *to)
{
	while (from != to) {
		const long long put = write_some(fd, from, static_cast<unsigned>(to - from));
		if (put < 0)
			return errno;
		from += put;
	}
	return 0;
}

} // namespace

StandardInput::StandardInput()
{
	setg(block_, block_, block_);
}

bool StandardInput::give_back()
{
	// The offset stands at egptr() - given_back_ and must stand at gptr().
	const std::ptrdiff_t unused = egptr() - gptr();
	if (!seekable_ || unused == given_back_)
		return true;
	if (seek_by(given_back_ - unused)) {
		given_back_ = unused;
		return true;
	}
	seekable_ = false; // no use asking again
	if (errno == ESPIPE)
		return true; // a pipe or a terminal: nothing can be given back
	error_ = errno;
	return false;
}

StandardInput::int_type StandardInput::underflow()
{
	// The block's bytes that were given back have all been taken since:
	// the next read starts where the block ends, aligned as it was.
	if (given_back_ != 0 && !seek_by(given_back_)) {
		error_ = errno;
		return traits_type::eof();
	}
	given_back_ = 0;
	long long got = read_some(block_, block_size);
	if (got < 0 && errno == EINVAL) {
		// O_DIRECT input; once aligned, the block stays so.
		block_ = storage_ + (page - reinterpret_cast<std::uintptr_t>(storage_) % page);
		got = read_some(block_, block_size);
	}
	if (got < 0)
		error_ = errno;
	if (got <= 0)
		return traits_type::eof();
	setg(block_, block_, block_ + got);
	return traits_type::to_int_type(*gptr());
}

StandardOutput::StandardOutput()
{
	setp(block_, block_ + sizeof block_);
}

int StandardOutput::sync()
{
	const int failed = write_all(1, pbase(), pptr());
	setp(block_, block_ + sizeof block_);
	if (failed == 0)
		return 0;
	error_ = failed;
	return -1;
}

bool StandardOutput::close()
{
	if (close_output() == 0)
		return true;
	error_ = errno;
	return false;
}

void write_error_line(std::string_view line)
{
	// Nothing more can be said if standard error cannot take it.
	(void)write_all(2, line.data(), line.data() + line.size());
}
