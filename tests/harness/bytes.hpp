// Bytes that the tests hand the program, or their own process, and read
// back: a file shared as an open descriptor, and pipes of the test's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace child {

// An open file in the tests' temporary folder that holds `content`, `at`
// bytes in, after a hole, with the offset where it starts; removed from
// the folder at once; runs given it in turn share the offset. Opened for
// reading, with O_DIRECT if `direct`.
class SharedFile {
public:
	explicit SharedFile(const std::string &content, bool direct = false, long long at = 0);
	SharedFile(const SharedFile &) = delete;
	SharedFile &operator=(const SharedFile &) = delete;
	~SharedFile();

	// -1 where the file system refuses O_DIRECT.
	int descriptor() const { return fd_; }
	long long offset() const;
	// What the next reader gets: all from the offset to the end.
	std::string rest();
	// All that the file holds, from its start; the offset stays.
	std::string content() const;

private:
	int fd_;
};

// How a file is opened: as the shell's `<`, `<>` and `>>` open one, for
// reading, for reading and writing, or for appending; or for reading and
// appending at once, as fopen's "a+" does.
enum class Opening { read, read_write, append, read_append };

// A file in the tests' temporary folder that holds `content`, by a name
// and by a hard link to it, both removed when this ends, as are the open
// files made of it.
class NamedFile {
public:
	explicit NamedFile(const std::string &content);
	NamedFile(const NamedFile &) = delete;
	NamedFile &operator=(const NamedFile &) = delete;
	~NamedFile();

	// A descriptor of a new open file of it, through its name or its link.
	int open(Opening how, bool through_the_link = false);
	// All that the file holds, from its start.
	[[nodiscard]] std::string content() const;

private:
	std::string path_;
	std::string link_;
	std::vector<int> opened_;
};

// What the tests of the program's own classes, run in this process, read
// from and write to.

// A pipe of the test's own; each end is closed once, at the latest when
// this ends.
class Pipe {
public:
	Pipe();
	Pipe(const Pipe &) = delete;
	Pipe &operator=(const Pipe &) = delete;
	~Pipe();

	[[nodiscard]] int reader() const { return ends_[0]; }
	[[nodiscard]] int writer() const { return ends_[1]; }
	// Writes all of `bytes`, which must fit in the pipe, as 64 KiB do.
	void write(std::string_view bytes) const;
	void close_reader();
	void close_writer();
	// Gives up the write end, for another to close; writer() is -1 after.
	int release_writer();
	// Everything up to the end of the input, once every write end is
	// closed.
	std::string read_to_end() const;

private:
	int ends_[2] = {-1, -1};
};

// Makes descriptor `onto` another descriptor of what `from` is open on,
// as dup2 does, so that what is written to `onto` from now on goes there.
void redirect(int from, int onto);

// The offset of an open file, where the next read would start.
long long offset_of(int descriptor);

// The inode number of the file that `descriptor` is open on, or that
// `path` names.
unsigned long long inode_of(int descriptor);
unsigned long long inode_of(const std::string &path);

} // namespace child
