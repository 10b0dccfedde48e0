// The program's one seam to the operating system: reading standard input
// as it arrives and moving its offset, telling whether standard output is
// the same file, writing standard output and standard error, and closing
// standard output.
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
#include <cstring>
#include <iterator>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <cstdlib> // _doserrno
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Any other character device keeps text mode too, as _isatty cannot tell
// it from a console.
void set_binary(int descriptor)
{
	if (_isatty(descriptor) == 0)
		(void)_setmode(descriptor, _O_BINARY);
}

long long read_some(int descriptor, char *into, unsigned size)
{
	return _read(descriptor, into, size);
}

// A pipe whose reader has gone: the system says that the pipe is being
// closed (ERROR_NO_DATA) or broken (ERROR_BROKEN_PIPE), or, as Wine says
// of a Unix pipe, that no process is on its other end. The C library
// makes EINVAL of the first and the last; each is EPIPE, as on POSIX.
long long write_some(int descriptor, const char *from, unsigned size)
{
	const long long put = _write(descriptor, from, size);
	const unsigned long why = _doserrno;
	if (put < 0 && (why == ERROR_NO_DATA || why == ERROR_BROKEN_PIPE || why == ERROR_PIPE_NOT_CONNECTED))
		errno = EPIPE;
	return put;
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

// -1, with errno set for the system's `error`: the C runtime keeps its
// own mapping of one to the other private.
int unknown(DWORD error)
{
	errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
	return -1;
}

// Whether a handle that a call failed on is no handle at all: the C
// runtime's answer for a closed descriptor (-1) or for a standard one
// that the process was started without (-2), which would otherwise pass
// for the pseudo-handles of the process and the thread, or one that the
// system does not know.
bool is_closed(HANDLE handle)
{
	DWORD flags = 0;
	return handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2) ||
	       (GetHandleInformation(handle, &flags) == 0 && GetLastError() == ERROR_INVALID_HANDLE);
}

// Of a file on a disk, its volume and its identifier there (since
// Windows 8): 1 where the system tells them, 0 where the descriptor is
// no file on a disk (a pipe, a console, the NUL device, or closed), -1
// with errno set where the system cannot tell.
int file_id(int descriptor, FILE_ID_INFO &id)
{
	const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
	const DWORD type = GetFileType(handle);
	// Also how GetFileType fails: on a closed descriptor, which is no
	// file, or on an open one, which the system cannot tell.
	if (type == FILE_TYPE_UNKNOWN) {
		const DWORD error = GetLastError();
		if (error != NO_ERROR && !is_closed(handle))
			return unknown(error);
	}
	if (type != FILE_TYPE_DISK)
		return 0;
	if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0)
		return 1;
	// FAT and exFAT have no 128-bit identifiers and refuse that call, but
	// tell the 64-bit index, which is the low half of one where both exist.
	BY_HANDLE_FILE_INFORMATION file = {};
	if (GetFileInformationByHandle(handle, &file) != 0) {
		id.VolumeSerialNumber = file.dwVolumeSerialNumber;
		const std::uint64_t index = (std::uint64_t{file.nFileIndexHigh} << 32) | file.nFileIndexLow;
		std::memcpy(id.FileId.Identifier, &index, sizeof index);
		return 1;
	}
	return unknown(GetLastError());
}

InputFile same_file(int input, int output)
{
	FILE_ID_INFO out = {};
	const int output_known = file_id(output, out);
	if (output_known <= 0)
		return output_known == 0 ? InputFile::no : InputFile::output_unknown;
	FILE_ID_INFO in = {};
	const int input_known = file_id(input, in);
	if (input_known <= 0)
		return input_known == 0 ? InputFile::no : InputFile::input_unknown;
	const bool same = in.VolumeSerialNumber == out.VolumeSerialNumber &&
			  std::equal(std::begin(in.FileId.Identifier), std::end(in.FileId.Identifier),
				     std::begin(out.FileId.Identifier));
	return same ? InputFile::yes : InputFile::no;
}
#else
// POSIX reads every file as it is.
void set_binary(int /*unused*/) {}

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

// Whether a descriptor whose fstat failed is closed. A file system or a
// sandbox may fail fstat on an open one with any error, EBADF too; F_GETFD
// reaches no file system, and fails only where the descriptor is not
// open. errno stays as fstat left it, the reason to report.
bool is_closed(int descriptor)
{
	const int reason = errno;
	const bool closed = fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
	errno = reason;
	return closed;
}

// One regular file, however each descriptor was opened, through whatever
// name: not one pipe or terminal on both, nor /dev/null, which no write
// can change. A closed descriptor is no file at all.
InputFile same_file(int input, int output)
{
	struct stat out {};
	if (fstat(output, &out) != 0)
		return is_closed(output) ? InputFile::no : InputFile::output_unknown;
	if (!S_ISREG(out.st_mode))
		return InputFile::no;
	struct stat in {};
	if (fstat(input, &in) != 0)
		return is_closed(input) ? InputFile::no : InputFile::input_unknown;
	return in.st_dev == out.st_dev && in.st_ino == out.st_ino ? InputFile::yes : InputFile::no;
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

// Writes "subtract: what: reason" and a line end on standard error, cut
// short where it would not fit in the line.
void write_line(std::string_view what, std::string_view reason)
{
	char line[160];
	std::size_t size = 0;
	for (const std::string_view piece :
	     {std::string_view("subtract: "), what, std::string_view(": "), reason}) {
		const std::size_t part = std::min(piece.size(), sizeof line - 1 - size);
		// memcpy, which _FORTIFY_SOURCE checks against the line's end,
		// as it does not check std::copy.
		std::memcpy(line + size, piece.data(), part);
		size += part;
	}
	line[size++] = '\n';
	// Nothing more can be said if standard error cannot take it.
	(void)write_all(2, line, size);
}

} // namespace

void Input::set_binary_mode()
{
	set_binary(descriptor_);
}

bool Input::refill()
{
	if (at_end_)
		return false;
	// The offset was given back, and those bytes all taken since: the next
	// read starts where the block ends, aligned as it was.
	if (given_back_ != 0 && seek(descriptor_, static_cast<std::int64_t>(given_back_), SEEK_CUR) < 0) {
		error_ = errno;
		at_end_ = true;
		cannot_seek_ = true; // reported once, as a read error
		return false;
	}
	given_back_ = 0;
	long long got = read_some(descriptor_, storage_ + block_, block_size);
	if (got < 0 && errno == EINVAL) {
		// O_DIRECT input; once aligned, the block stays so.
		block_ = page - reinterpret_cast<std::uintptr_t>(storage_) % page;
		got = read_some(descriptor_, storage_ + block_, block_size);
	}
	if (got <= 0) {
		error_ = got < 0 ? errno : 0;
		at_end_ = true;
		return false;
	}
	next_ = block_;
	end_ = block_ + static_cast<std::size_t>(got);
	return true;
}

bool Input::seek_back()
{
	// Nothing to move before the first read, or when nothing was taken
	// since the last move.
	const std::size_t unused = end_ - next_;
	if (cannot_seek_ || unused == given_back_)
		return true;
	// From where the last read or move left the offset, which the
	// program's own output, never the same file, does not move.
	const auto by = static_cast<std::int64_t>(given_back_) - static_cast<std::int64_t>(unused);
	if (seek(descriptor_, by, SEEK_CUR) >= 0) {
		given_back_ = unused;
		return true;
	}
	cannot_seek_ = true; // no use asking again
	if (errno == ESPIPE)
		return true; // a pipe or a terminal: nothing can be given back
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

InputFile Output::is_input_file()
{
	const InputFile same = same_file(tied_.descriptor(), descriptor_);
	if (same == InputFile::input_unknown || same == InputFile::output_unknown)
		error_ = errno;
	return same;
}

bool Output::flush()
{
	if (error_ == 0 && !tied_.seek_back())
		error_ = tied_.error();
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

void write_error(Input &input, std::string_view what, std::string_view reason)
{
	const bool given_back = input.seek_back();
	if (same_file(input.descriptor(), 2) != InputFile::no)
		return;
	if (!given_back)
		write_line("read error", std::strerror(input.error()));
	write_line(what, reason);
}
