// A file system for the tests, mounted with FUSE: its files take every
// write, but closing one named after an error number fails with it, as
// NFS reports a failed write only when the file is closed.
//
//   failing_fs -f MOUNTPOINT

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

struct File {
	const char *path;
	int error_at_close;
};

constexpr File files[] = {{"/EIO", EIO}, {"/ENOSPC", ENOSPC}, {"/ok", 0}};

const File *find(const char *path)
{
	for (const File &file : files)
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
	if (find(path) == nullptr)
		return -ENOENT;
	attributes->st_mode = S_IFREG | 0666;
	attributes->st_nlink = 1;
	return 0;
}

int open_file(const char *path, fuse_file_info * /*unused*/)
{
	return find(path) != nullptr ? 0 : -ENOENT;
}

int truncate_file(const char * /*unused*/, off_t /*unused*/, fuse_file_info * /*unused*/)
{
	return 0;
}

int write_file(const char * /*unused*/, const char * /*unused*/, size_t size, off_t /*unused*/,
	       fuse_file_info * /*unused*/)
{
	return static_cast<int>(size);
}

// Called at every close of a descriptor of the file.
int flush_file(const char *path, fuse_file_info * /*unused*/)
{
	const File *file = find(path);
	return file != nullptr ? -file->error_at_close : -ENOENT;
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
