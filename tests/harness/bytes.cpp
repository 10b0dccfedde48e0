/*
 * Gives raw descriptors an owner and a known starting state. Pipes and sockets are made
 * close-on-exec and can be filled beforehand, so that a writer meets a set amount of room. Two
 * loops do the reading for the classes: one moves the descriptor's offset, the other reads by
 * position and leaves it alone. A closed descriptor is stored as -1, which lets a destructor
 * follow an explicit close.
 */
#include "bytes.hpp"

#include "internal.hpp"
#include "settings.hpp"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace child {

void open_pipe(int (&ends)[2])
{
	if (pipe(ends) == -1)
		fail("pipe");
	// Without this flag a program started later would inherit both ends, and a copy of the write
	// end held there would keep a reader from seeing the end of the input.
	fcntl(ends[0], F_SETFD, FD_CLOEXEC);
	fcntl(ends[1], F_SETFD, FD_CLOEXEC);
}

std::size_t filler_before(long long room)
{
	// With a page of 4096 bytes and room 10 this is 4086. `room` must lie between 0 and the page
	// size, as a larger one would wrap round to a huge count.
	return static_cast<std::size_t>(sysconf(_SC_PAGESIZE) - room);
}

void leave_room(int write_end, long long room)
{
	const long long page = sysconf(_SC_PAGESIZE);
#ifdef F_SETPIPE_SZ
	// The call returns the capacity it set, so this catches a larger size as well as an error. The
	// pipe must hold exactly one page for the filler to leave `room` bytes.
	if (fcntl(write_end, F_SETPIPE_SZ, static_cast<int>(page)) != page)
		fail("F_SETPIPE_SZ");
#else
	fail("no F_SETPIPE_SZ here");
#endif
	const std::string nothing(filler_before(room), '\0');
	if (write(write_end, nothing.data(), nothing.size()) != static_cast<ssize_t>(nothing.size()))
		fail("fill a pipe");
}

void open_socket_pair(int (&ends)[2], bool for_input, long long room)
{
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == -1)
		fail("socketpair");
	const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout());
	const timeval wait{static_cast<time_t>(seconds.count()), 0};
	// The limit is on ends[0] alone, in the direction it is used: a receive or send that waits too
	// long then fails with EAGAIN.
	setsockopt(ends[0], SOL_SOCKET, for_input ? SO_RCVTIMEO : SO_SNDTIMEO, &wait, sizeof wait);
	// Filled in ever smaller pieces, so that not even one byte fits.
	const std::string nothing(4096, '\0');
	// Pieces go 4096, 2048 and so on down to 1, each size sent until refused; MSG_DONTWAIT turns a
	// full socket into an error, not a wait. Any `room` but 0 leaves the socket empty.
	for (std::size_t piece = 4096; room == 0 && piece > 0; piece /= 2)
		while (send(ends[0], nothing.data(), piece, MSG_DONTWAIT) > 0) {
		}
}

void close_fd(int &fd)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

// Makes one read per call. The caller learns of the end by `fd` becoming -1; after EINTR or EAGAIN
// it stays open for another try. EIO counts as the end because a Linux pseudo-terminal's master
// gives it once the other side is closed.
void take(int &fd, std::string &to)
{
	char buffer[65536];
	const ssize_t n = read(fd, buffer, sizeof buffer);
	if (n > 0)
		to.append(buffer, static_cast<std::size_t>(n));
	else if (n == 0 || errno == EIO)
		close_fd(fd);
	else if (errno != EINTR && errno != EAGAIN)
		fail("read from child");
}

namespace {

// All that `fd` gives from its offset to the end of the input.
std::string read_to_end_of(int fd, const char *what)
{
	std::string all;
	char buffer[4096];
	for (;;) {
		const ssize_t n = read(fd, buffer, sizeof buffer);
		if (n == 0)
			return all;
		if (n > 0)
			all.append(buffer, static_cast<std::size_t>(n));
		else if (errno != EINTR)
			fail(std::string("read from ") + what);
	}
}

// All that the file open on `fd` holds, from its start; its offset stays.
std::string content_of(int fd)
{
	std::string content;
	char buffer[65536];
	for (;;) {
		// The bytes gathered so far are the next position: a file of 70000 bytes is read at 0, at
		// 65536 if that read was full, and at 70000, which gives 0.
		const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
		if (n == 0)
			return content;
		if (n > 0)
			content.append(buffer, static_cast<std::size_t>(n));
		else if (errno != EINTR)
			fail("read from a file");
	}
}

// An open descriptor of a new, already unlinked file in the tests'
// temporary folder that holds `content`, `at` bytes in, with the offset
// there, for reading; opened with O_DIRECT if `direct`, and -1 if the
// file system refuses that.
int file_holding(const std::string &content, bool direct, long long at)
{
#ifdef O_DIRECT
	const int flags = O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0);
#else
	if (direct)
		return -1; // no such flag on this system
	const int flags = O_RDONLY | O_CLOEXEC;
#endif
	std::string path = temporary_folder() + "/subtract-input-XXXXXX";
	const int writer = mkstemp(path.data());
	if (writer == -1)
		fail("mkstemp " + path);
	// Written through a descriptor without O_DIRECT, so the content needs no alignment. Three
	// bytes at 4096 make a file of 4099, the first 4096 reading as zeros.
	const bool written = pwrite(writer, content.data(), content.size(), static_cast<off_t>(at)) ==
			     static_cast<ssize_t>(content.size());
	close(writer);
	const int fd = open(path.c_str(), flags);
	// Kept because lseek and unlink may change errno before it is examined.
	const int open_error = errno;
	if (fd >= 0)
		lseek(fd, static_cast<off_t>(at), SEEK_SET);
	// Comes before the checks below, so that a failure leaves no file behind.
	unlink(path.c_str());
	if (!written)
		fail("write " + path);
	errno = open_error;
	if (fd == -1 && !(direct && open_error == EINVAL))
		fail("open " + path);
	return fd;
}

} // namespace

SharedFile::SharedFile(const std::string &content, bool direct, long long at)
	: fd_(file_holding(content, direct, at))
{}

SharedFile::~SharedFile()
{
	close_fd(fd_);
}

long long SharedFile::offset() const
{
	return offset_of(fd_);
}

std::string SharedFile::rest()
{
	// Moves the shared offset to the end, so a second call gives an empty string.
	return read_to_end_of(fd_, "a shared file");
}

std::string SharedFile::content() const
{
	return content_of(fd_);
}

NamedFile::NamedFile(const std::string &content) : path_(temporary_folder() + "/subtract-named-XXXXXX")
{
	const int fd = mkstemp(path_.data());
	if (fd == -1)
		fail("mkstemp " + path_);
	link_ = path_ + "-link"; // once mkstemp has named the file
	const bool written =
		write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
	close(fd);
	if (!written)
		fail("write " + path_);
	if (link(path_.c_str(), link_.c_str()) == -1)
		fail("link " + link_);
}

NamedFile::~NamedFile()
{
	for (int &fd : opened_)
		close_fd(fd);
	unlink(link_.c_str());
	unlink(path_.c_str());
}

int NamedFile::open(Opening how, bool through_the_link)
{
	// Indexed by the value of Opening, so the order must match the enumerators.
	constexpr int flags[] = {O_RDONLY, O_RDWR, O_WRONLY | O_APPEND, O_RDWR | O_APPEND};
	const std::string &name = through_the_link ? link_ : path_;
	const int fd = ::open(name.c_str(), flags[static_cast<int>(how)] | O_CLOEXEC);
	if (fd == -1)
		fail("open " + name);
	// Stays owned here: a caller that closed it too could make the destructor close an unrelated
	// file that had reused the number.
	opened_.push_back(fd);
	return fd;
}

std::string NamedFile::content() const
{
	int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd == -1)
		fail("open " + path_);
	std::string content = content_of(fd);
	close_fd(fd);
	return content;
}

Pipe::Pipe()
{
	open_pipe(ends_);
}

Pipe::~Pipe()
{
	close_fd(ends_[0]);
	close_fd(ends_[1]);
}

void Pipe::write(std::string_view bytes) const
{
	// A write may take only part of the bytes, so the rest is tried again.
	while (!bytes.empty()) {
		const ssize_t n = ::write(ends_[1], bytes.data(), bytes.size());
		if (n > 0)
			bytes.remove_prefix(static_cast<std::size_t>(n));
		else if (n == 0 || errno != EINTR)
			fail("write to a pipe");
	}
}

void Pipe::close_reader()
{
	close_fd(ends_[0]);
}

void Pipe::close_writer()
{
	close_fd(ends_[1]);
}

int Pipe::release_writer()
{
	// The -1 left behind keeps the destructor from closing what another now owns.
	return std::exchange(ends_[1], -1);
}

std::string Pipe::read_to_end() const
{
	// Waits for ever if this object still holds its write end, so close_writer() or
	// release_writer() comes first.
	return read_to_end_of(ends_[0], "a pipe");
}

void redirect(int from, int onto)
{
	// The copy lacks close-on-exec, so it outlives an exec even where `from` does not.
	if (dup2(from, onto) == -1)
		fail("dup2");
}

long long offset_of(int descriptor)
{
	// Moves by nothing to learn the position; gives -1 for a pipe or a closed descriptor.
	return lseek(descriptor, 0, SEEK_CUR);
}

unsigned long long inode_of(int descriptor)
{
	struct stat status {};
	if (fstat(descriptor, &status) == -1)
		fail("fstat");
	return status.st_ino;
}

unsigned long long inode_of(const std::string &path)
{
	struct stat status {};
	if (stat(path.c_str(), &status) == -1)
		fail("stat " + path);
	return status.st_ino;
}

} // namespace child
