// Standard input and output as stream buffers of the program's own, over
// the descriptors themselves, so that every answer of the system is heard:
// reads and writes carry on after EINTR and short writes, a failure keeps
// the system's error number, and closing standard output is checked.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string_view>

// Reads in blocks, as much as has arrived, so that a prompt's answer is
// taken as soon as it is typed and huge input stays fast. On an input that
// can seek, give_back() moves the offset to just past the last byte taken,
// so that the next reader of the file goes on from there.
class StandardInput : public std::streambuf {
public:
	StandardInput();
	StandardInput(const StandardInput &) = delete;
	StandardInput &operator=(const StandardInput &) = delete;

	// Called before anything is written: whatever another process then
	// sees, or however the program then ends, the rest of a file is there.
	// The block stays, so the reading goes on without reading it again.
	// False, with error() set, if a file's offset could not be moved.
	bool give_back();

	// The system's error number for a failed read or move of the offset,
	// 0 while none failed; a failed read also reads as the end of the
	// input.
	[[nodiscard]] int error() const { return error_; }

	// The bytes read but not yet taken, for a reader to scan in place;
	// sgetc() reads the next block once they are all taken.
	[[nodiscard]] std::string_view held() const
	{
		return {gptr(), static_cast<std::size_t>(egptr() - gptr())};
	}
	// Takes the first `count` of the bytes held.
	void take(std::size_t count) { gbump(static_cast<int>(count)); }

protected:
	int_type underflow() override;

private:
	// How far the offset stands before the end of the block, once bytes
	// have been given back.
	std::ptrdiff_t given_back_ = 0;
	bool seekable_ = true;
	int error_ = 0;
	// A pipe holds 64 KiB unless it is told otherwise; a larger block
	// would seldom fill, and a smaller one costs more reads on a huge input.
	static constexpr std::size_t block_size = 1 << 16;
	// What O_DIRECT asks of the block's address, on every file system.
	static constexpr std::size_t page = 4096;
	// The block starts right after the members above, on the page they
	// share, which saves the first read a page fault. Input opened with
	// O_DIRECT refuses it and is then read into a block aligned to the
	// page further on, as the room for it here allows.
	char *block_ = storage_;
	char storage_[block_size + page];
};

// Holds what is written until a flush, then writes all of it.
class StandardOutput : public std::streambuf {
public:
	StandardOutput();
	StandardOutput(const StandardOutput &) = delete;
	StandardOutput &operator=(const StandardOutput &) = delete;

	// Closes standard output, after the last flush: some file systems
	// (NFS among them) report a failed write only then. False, with
	// error() set, if the system reports a failure.
	bool close();

	// The system's error number for a failed write or close, 0 while none
	// failed.
	[[nodiscard]] int error() const { return error_; }

protected:
	int sync() override;

private:
	// More than the whole dialogue writes, so it never fills, and the
	// library's own overflow, which would fail the write, is never called.
	char block_[128];
	int error_ = 0;
};

// Writes `line` to standard error in one piece, so that it never
// interleaves with another process's output; nothing is allocated.
void write_error_line(std::string_view line);
