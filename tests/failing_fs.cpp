// A file system for the tests, mounted with FUSE, whose files fail by
// name:
//  - "EIO", "ENOSPC": every write is taken, but closing the file fails
//    with the error it is named after, as NFS reports a failed write only
//    when the file is closed; "ok" closes cleanly;
//  - "takes-nothing": opened for direct I/O, so that the kernel hands on
//    what the file system answers, every write takes nothing and reports
//    no error;
//  - "interrupted-EINTR", "interrupted-ok": a close by a process that has
//    written to the file waits until the kernel interrupts the flush (as
//    it does when the process is stopped), then fails with EINTR or
//    succeeds. Meanwhile "flush-waiting" exists, for the test to see.
//
//   failing_fs -f MOUNTPOINT

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace {

struct File {
	const char *path;
	int error_at_close;
	bool takes_nothing = false;
	bool waits_for_an_interrupt = false;
	// The process that last wrote to the file; 0 before any write. Only
	// its close waits for an interrupt: the test's own close of the file
	// and the one at the child's exec come before any write.
	std::atomic<pid_t> writer{0};
};

File files[] = {
	{"/EIO", EIO},
	{"/ENOSPC", ENOSPC},
	{"/ok", 0},
	{"/takes-nothing", 0, true},
	{"/interrupted-EINTR", EINTR, false, true},
	{"/interrupted-ok", 0, false, true},
};

// How many closes wait for an interrupt now; "flush-waiting" exists while
// any does. Looking it up is not cached: FUSE keeps no entry that was not
// found, unless told to.
std::atomic<int> flushes_waiting{0};
constexpr const char *flush_waiting = "/flush-waiting";

// Far longer than any test waits: a close that is never interrupted ends
// without an error after this.
constexpr std::chrono::seconds longest_wait{120};

File *find(const char *path)
{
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
		return 0;
	}
	if (find(path) == nullptr && (std::strcmp(path, flush_waiting) != 0 || flushes_waiting == 0))
		return -ENOENT;
	attributes->st_mode = S_IFREG | 0666;
	attributes->st_nlink = 1;
	return 0;
}

int open_file(const char *path, fuse_file_info *info)
{
	const File *file = find(path);
	if (file == nullptr)
		return -ENOENT;
	// Without direct I/O, a write would go to the page cache, and the
	// kernel would take it all.
	info->direct_io = file->takes_nothing ? 1 : 0;
	return 0;
}

int truncate_file(const char * /*unused*/, off_t /*unused*/, fuse_file_info * /*unused*/)
{
	return 0;
}

int write_file(const char *path, const char * /*unused*/, size_t size, off_t /*unused*/,
	       fuse_file_info * /*unused*/)
{
	File *file = find(path);
	if (file == nullptr)
		return -ENOENT;
	file->writer = fuse_get_context()->pid;
	return file->takes_nothing ? 0 : static_cast<int>(size);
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

} // namespace

int main(int argc, char *argv[])
{
	fuse_operations operations{};
	operations.getattr = get_attributes;
	operations.open = open_file;
	operations.truncate = truncate_file;
	operations.write = write_file;
	operations.flush = flush_file;
	return fuse_main(argc, argv, &operations, nullptr);
}
