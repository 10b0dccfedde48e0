// A file system for the tests, mounted with FUSE, whose files fail by
// name:
//  - "EIO", "ENOSPC": every write is taken, but closing the file fails
//    with the error it is named after, as NFS reports a failed write only
//    when the file is closed; "ok" closes cleanly;
//  - "takes-nothing": every write takes nothing and reports no error;
//  - "three-bytes-a-write": every write takes three bytes at the most,
//    which the file keeps, for the test to read back;
//  - "takes-the-first-write": the first write after the file is opened
//    is taken, every later one takes nothing;
//  - "fails-its-first-read": the first read after the file is opened
//    fails with EIO, the later ones give "7 3\n";
//  - "interrupted-EINTR", "interrupted-ok": a close by a process that has
//    written to the file waits until the kernel interrupts the flush (as
//    it does when the process is stopped), then fails with EINTR or
//    succeeds. Meanwhile "flush-waiting" exists, for the test to see;
//  - "inode-N", for any number N: a file that reports N as its inode
//    number, and keeps what is written to it, for the test to read back.
//    The other files have numbers of their own, all small.
// The kernel hands on each read and write of the files that answer them
// otherwise than in full (direct I/O).
//
//   failing_fs -f MOUNTPOINT

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// How much of each write a file takes.
enum class Takes { all, nothing, three_bytes, the_first_write };

struct File {
	const char *path;
	int error_at_close = 0;
	Takes takes = Takes::all;
	bool fails_its_first_read = false;
	bool waits_for_an_interrupt = false;
	bool keeps_what_is_written = false;
	// The process that last wrote to the file; 0 before any write. Only
	// its close waits for an interrupt: the test's own close of the file
	// and the one at the child's exec come before any write.
	std::atomic<pid_t> writer{0};
	// Since the file was last opened.
	std::atomic<int> writes{0};
	std::atomic<int> reads{0};
	// What it holds: what was written, where a test reads it back, or
	// what it gives to read.
	std::mutex held{};
	std::string content{};
};

File files[] = {
	{.path = "/EIO", .error_at_close = EIO},
	{.path = "/ENOSPC", .error_at_close = ENOSPC},
	{.path = "/ok"},
	{.path = "/takes-nothing", .takes = Takes::nothing},
	{.path = "/three-bytes-a-write", .takes = Takes::three_bytes},
	{.path = "/takes-the-first-write", .takes = Takes::the_first_write},
	{.path = "/fails-its-first-read", .fails_its_first_read = true, .content = "7 3\n"},
	{.path = "/interrupted-EINTR", .error_at_close = EINTR, .waits_for_an_interrupt = true},
	{.path = "/interrupted-ok", .waits_for_an_interrupt = true},
};

// Every "inode-N", one at a time.
constexpr const char *numbered_prefix = "/inode-";
File numbered{.path = numbered_prefix, .keeps_what_is_written = true};

// How many closes wait for an interrupt now; "flush-waiting" exists while
// any does. Every look-up of it reaches this file system: FUSE keeps no
// entry that was not found, unless told to, and start() tells it to keep
// none that was found either.
std::atomic<int> flushes_waiting{0};
constexpr const char *flush_waiting = "/flush-waiting";

// Far longer than any test waits: a close that is never interrupted ends
// without an error after this.
constexpr std::chrono::seconds longest_wait{120};

File *find(const char *path)
{
	if (std::strncmp(path, numbered_prefix, std::strlen(numbered_prefix)) == 0)
		return &numbered;
	for (File &file : files)
		if (std::strcmp(file.path, path) == 0)
			return &file;
	return nullptr;
}

int get_attributes(const char *path, struct stat *attributes, fuse_file_info * /*unused*/)
{
	*attributes = {};
	if (std::strcmp(path, "/") == 0) {
		attributes->st_mode = S_IFDIR | 0755;
		attributes->st_nlink = 2;
		attributes->st_ino = 1;
		return 0;
	}
	File *file = find(path);
	if (file == nullptr && (std::strcmp(path, flush_waiting) != 0 || flushes_waiting == 0))
		return -ENOENT;
	attributes->st_mode = S_IFREG | 0666;
	attributes->st_nlink = 1;
	if (file == &numbered)
		attributes->st_ino = std::strtoull(path + std::strlen(numbered_prefix), nullptr, 10);
	else
		attributes->st_ino =
			2 + (file == nullptr ? std::size(files) : static_cast<std::size_t>(file - files));
	if (file != nullptr) {
		const std::lock_guard<std::mutex> lock(file->held);
		attributes->st_size = static_cast<off_t>(file->content.size());
	}
	return 0;
}

int open_file(const char *path, fuse_file_info *info)
{
	File *file = find(path);
	if (file == nullptr)
		return -ENOENT;
	file->writes = 0;
	file->reads = 0;
	// The kernel hands on O_TRUNC here, not as a truncate of its own.
	if ((info->flags & O_TRUNC) != 0) {
		const std::lock_guard<std::mutex> lock(file->held);
		file->content.clear();
	}
	// Otherwise a read or write would go through the page cache, and the
	// kernel would take each whole.
	info->direct_io =
		file->takes != Takes::all || file->fails_its_first_read || file->keeps_what_is_written ? 1
												       : 0;
	return 0;
}

int truncate_file(const char *path, off_t size, fuse_file_info * /*unused*/)
{
	File *file = find(path);
	if (file == nullptr)
		return -ENOENT;
	const std::lock_guard<std::mutex> lock(file->held);
	file->content.resize(static_cast<std::size_t>(size));
	return 0;
}

int read_file(const char *path, char *into, size_t size, off_t offset, fuse_file_info * /*unused*/)
{
	File *file = find(path);
	if (file == nullptr)
		return -ENOENT;
	if (file->fails_its_first_read && file->reads++ == 0)
		return -EIO;
	const std::lock_guard<std::mutex> lock(file->held);
	const std::size_t from = std::min(static_cast<std::size_t>(offset), file->content.size());
	const std::size_t count = std::min(size, file->content.size() - from);
	std::copy_n(file->content.data() + from, count, into);
	return static_cast<int>(count);
}

int write_file(const char *path, const char *from, size_t size, off_t offset, fuse_file_info * /*unused*/)
{
	File *file = find(path);
	if (file == nullptr)
		return -ENOENT;
	file->writer = fuse_get_context()->pid;
	const bool first = file->writes++ == 0;
	std::size_t taken = size;
	switch (file->takes) {
	case Takes::all:
		if (!file->keeps_what_is_written)
			return static_cast<int>(size);
		break;
	case Takes::nothing:
		return 0;
	case Takes::the_first_write:
		return first ? static_cast<int>(size) : 0;
	case Takes::three_bytes:
		taken = std::min<std::size_t>(size, 3);
		break;
	}
	const auto at = static_cast<std::size_t>(offset);
	const std::lock_guard<std::mutex> lock(file->held);
	file->content.resize(std::max(file->content.size(), at + taken));
	std::copy_n(from, taken, file->content.begin() + static_cast<std::ptrdiff_t>(at));
	return static_cast<int>(taken);
}

// Waits until the kernel interrupts the request being answered, which it
// does when the process that made it is stopped or gets a signal.
void wait_for_an_interrupt()
{
	++flushes_waiting;
	const auto deadline = std::chrono::steady_clock::now() + longest_wait;
	while (fuse_interrupted() == 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	--flushes_waiting;
}

// Called at every close of a descriptor of the file.
int flush_file(const char *path, fuse_file_info * /*unused*/)
{
	File *file = find(path);
	if (file == nullptr)
		return -ENOENT;
	if (file->waits_for_an_interrupt) {
		if (fuse_get_context()->pid != file->writer)
			return 0;
		wait_for_an_interrupt();
		if (fuse_interrupted() == 0)
			return 0;
	}
	return -file->error_at_close;
}

// The inode numbers that get_attributes gives, in place of FUSE's own,
// and no name kept once found. The kernel would otherwise take a name
// that it found in the last second (FUSE's default) to be there still:
// "flush-waiting", seen by one test, would exist for the next before its
// child's close had begun, and that test would stop the child too soon,
// in a write, leaving its close waiting for an interrupt that never came.
void *start(fuse_conn_info * /*unused*/, fuse_config *config)
{
	config->use_ino = 1;
	config->entry_timeout = 0;
	return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
	fuse_operations operations{};
	operations.init = start;
	operations.getattr = get_attributes;
	operations.open = open_file;
	operations.truncate = truncate_file;
	operations.read = read_file;
	operations.write = write_file;
	operations.flush = flush_file;
	return fuse_main(argc, argv, &operations, nullptr);
}
