// The program's one seam to the operating system: reading standard input
// as it arrives and moving its offset, writing standard output and
// standard error, and closing standard output.
//
// A descriptor that its opener made non-blocking is read and written as
// any other: EAGAIN, when nothing has arrived or nothing fits yet, is a
// read or write error like every other, since the program never waits in
// poll(), as cat does not.

#include "standard_io.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
long long read_some(int descriptor, char *into, unsigned size)
{
	// Text mode would end piped or file input at a byte 0x1A (Ctrl-Z) and
	// turn CR LF into LF, so that no count of bytes taken could tell the
	// offset. A console keeps it, there Ctrl-Z and Enter end the input, as
	// does any other character device, which _isatty cannot tell from one.
	// The program reads one descriptor, so the first read sets it. A flag
	// set by hand, as a static initialised by a call would take a guard
	// from libstdc++ and with it its exception handling.
	static bool mode_set = false;
	if (!mode_set) {
		mode_set = true;
		if (_isatty(descriptor) == 0)
			_setmode(descriptor, _O_BINARY);
	}
	return _read(descriptor, into, size);
}

long long write_some(int descriptor, const char *from, unsigned size)
{
	return _write(descriptor, from, size);
}

int close_descriptor(int descriptor)
{
	return _close(descriptor);
}

// Windows tells nothing certain of a seek on a pipe or a console, so only
// a file is asked; anything else is a pipe here.
std::int64_t seek(int descriptor, std::int64_t offset, int whence)
{
	struct _stat64 status = {};
	if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
		errno = ESPIPE;
		return -1;
	}
	return _lseeki64(descriptor, offset, whence);
}
#else
// Linux ends a blocking read or write with EINTR when the process is
// stopped and continued while it waits on a descriptor with a time-out
// (SO_RCVTIMEO, SO_SNDTIMEO), even with no signal handler installed.
long long read_some(int descriptor, char *into, unsigned size)
{
	for (;;) {
		const long long got = read(descriptor, into, size);
		if (got >= 0 || errno != EINTR)
			return got;
	}
}

long long write_some(int descriptor, const char *from, unsigned size)
{
	for (;;) {
		const long long put = write(descriptor, from, size);
		if (put >= 0 || errno != EINTR)
			return put;
	}
}

// Even when it fails, close has closed the descriptor, so it is never
// retried, not even after EINTR: what was not written by then may never
// be, and the failure is reported.
int close_descriptor(int descriptor)
{
	return close(descriptor);
}

// Fails with ESPIPE on a pipe or a terminal, which cannot seek.
std::int64_t seek(int descriptor, std::int64_t offset, int whence)
{
	return lseek(descriptor, static_cast<off_t>(offset), whence);
}
#endif

// The system's error number, or 0 once all `size` bytes are written.
// A write that takes nothing and reports no error would be asked again
// forever; as with gnulib's full_write, it means a full device.
int write_all(int descriptor, const char *from, std::size_t size)
{
	while (size != 0) {
		const long long put = write_some(descriptor, from, static_cast<unsigned>(size));
		if (put < 0)
			return errno;
		if (put == 0)
			return ENOSPC;
		from += put;
		size -= static_cast<std::size_t>(put);
	}
	return 0;
}

} // namespace

bool Input::refill()
{
	if (at_end_)
		return false;
	// The next read starts where the block ends, aligned as it was, even if
	// the offset was moved back or written past since.
	if (block_end_ >= 0 && seek(descriptor_, block_end_, SEEK_SET) < 0) {
		error_ = errno;
		at_end_ = true;
		seekable_ = false; // reported once, as a read error
		return false;
	}
	long long got = read_some(descriptor_, block_, block_size);
	if (got < 0 && errno == EINVAL) {
		// O_DIRECT input; once aligned, the block stays so.
		block_ = storage_ + (page - reinterpret_cast<std::uintptr_t>(storage_) % page);
		got = read_some(descriptor_, block_, block_size);
	}
	if (got <= 0) {
		error_ = got < 0 ? errno : 0;
		at_end_ = true;
		return false;
	}
	next_ = block_;
	end_ = block_ + got;
	if (block_end_ >= 0)
		block_end_ += got;
	return true;
}

bool Input::unread()
{
	// Before the first read there is nothing to place: the offset is the
	// caller's, and a descriptor that cannot be read is not asked to seek.
	const bool never_read = end_ == storage_;
	if (!seekable_ || never_read)
		return true;
	// The first move is the only one made from where the offset stands,
	// which is then the end of the last block read: nothing was written
	// since, as every write comes after this. It is made even when all of
	// the block was taken, to learn the offset, which a write may move.
	const std::ptrdiff_t unused = end_ - next_;
	const std::int64_t offset = block_end_ < 0 ? seek(descriptor_, -unused, SEEK_CUR)
						   : seek(descriptor_, block_end_ - unused, SEEK_SET);
	if (offset >= 0) {
		block_end_ = offset + unused;
		return true;
	}
	seekable_ = false; // no use asking again
	if (errno == ESPIPE)
		return true; // a pipe or a terminal: nothing can be unread
	error_ = errno;
	return false;
}

void Output::write(std::string_view text)
{
	while (text.size() > sizeof buffer_ - size_) {
		const std::size_t room = sizeof buffer_ - size_;
		std::copy_n(text.data(), room, buffer_ + size_);
		size_ += room;
		text.remove_prefix(room);
		if (!flush())
			return;
	}
	std::copy(text.begin(), text.end(), buffer_ + size_);
	size_ += text.size();
}

void Output::write(std::int64_t number)
{
	char digits[20]; // "-9223372036854775808"
	const char *const end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
	write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

bool Output::flush()
{
	if (error_ == 0)
		error_ = write_all(descriptor_, buffer_, size_);
	size_ = 0;
	return error_ == 0;
}

bool Output::close()
{
	if (close_descriptor(descriptor_) == 0)
		return true;
	error_ = errno;
	return false;
}

void write_error_line(std::string_view line)
{
	// Nothing more can be said if standard error cannot take it.
	(void)write_all(2, line.data(), line.size());
}
