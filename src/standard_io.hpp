// Standard input and output over the descriptors themselves, so that every
// answer of the system is heard: reads and writes carry on after EINTR and
// short writes, a write that takes nothing is a full device, a failure
// keeps the system's error number, and closing standard output is checked.
// standard_io.cpp is the program's one seam to the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads in blocks, as much as has arrived, so that a prompt's answer is
// taken as soon as it is typed and huge input stays fast. On an input that
// can seek, seek_back() moves the file's offset back to just past the last
// byte taken, so that the next reader of the file goes on from there.
class Input {
public:
	explicit constexpr Input(int descriptor) : descriptor_(descriptor) {}
	Input(const Input &) = delete;
	Input &operator=(const Input &) = delete;

	// Called once, where the program starts, before the first read. On
	// Windows it puts the descriptor in binary mode: text mode would end
	// piped or file input at a byte 0x1A (Ctrl-Z) and turn CR LF into LF,
	// so that no count of bytes taken could tell the offset. A console
	// keeps text mode, in which Ctrl-Z and Enter end the input there.
	void set_binary_mode();

	// The bytes read but not yet taken, for a reader to scan in place.
	[[nodiscard]] std::string_view buffered() const { return {storage_ + next_, end_ - next_}; }
	// Takes the first `count` of the bytes buffered.
	void take(std::size_t count) { next_ += count; }

	// Reads the next block into the buffer once every byte buffered is
	// taken. False at the end of the input or on a read error, and at once
	// ever after: at a terminal, another read would wait for another end
	// of file.
	bool refill();

	// Moves the file's offset back to just past the last byte taken. The
	// Output tied to this input and write_error call it before they write
	// anything, so that whatever another process then sees, or however
	// the program then ends, the rest of a file is there. The buffer
	// stays, so the reading goes on without reading it again. Nothing is
	// done on a pipe or a terminal, which cannot seek. False, with error()
	// set, if the file's offset could not be moved.
	bool seek_back();

	// The system's error number for a failed read or move of the offset,
	// 0 while none failed.
	[[nodiscard]] int error() const { return error_; }
	[[nodiscard]] int descriptor() const { return descriptor_; }

	// The most that one read takes. A pipe holds 64 KiB unless it is told
	// otherwise; a larger block would seldom fill, and a smaller one costs
	// more reads on a huge input.
	static constexpr std::size_t block_size = 1 << 16;

private:
	// The most that O_DIRECT asks of the block's address: the alignment of
	// a device's logical block, 512 or 4096 bytes.
	static constexpr std::size_t page = 4096;

	int descriptor_;
	int error_ = 0;
	bool at_end_ = false;
	bool cannot_seek_ = false; // once a seek has said so
	// How far before the block's end the file's offset stands, once
	// seek_back() has moved it there. The next read is from the block's
	// end, after a move on: O_DIRECT input is read only from an offset
	// aligned as that one is, and the bytes between are in the buffer.
	std::size_t given_back_ = 0;
	// Where in storage_ the block starts, the next byte to take and the
	// end of the bytes read: offsets, not pointers, so that a new Input
	// is all zeros, as standard input's descriptor is 0, and its 68 KiB
	// lie in .bss, not in the program's file. The block starts right
	// after the members above, on the page they share, which saves the
	// first read a page fault. Input opened with O_DIRECT refuses it and
	// is then read into a block aligned to the page further on, as the
	// room for it here allows.
	std::size_t block_ = 0;
	std::size_t next_ = 0;
	std::size_t end_ = 0;
	char storage_[block_size + page] = {};
};

// Whether an output is the regular file that an input reads. Unknown
// where the system cannot tell what one of them is, other than closed:
// the output is then not written on a guess.
enum class InputFile { no, yes, input_unknown, output_unknown };

// Holds what is written until a flush, then has the input tied to it give
// back its offset and writes all of it, as a C++ stream tied to another
// flushes that one first: no caller has to remember the move.
class Output {
public:
	constexpr Output(int descriptor, Input &tied) : descriptor_(descriptor), tied_(tied) {}
	Output(const Output &) = delete;
	Output &operator=(const Output &) = delete;

	// Whether this writes to a regular file that the tied input reads
	// too, whether through one open file or two, and by any name: each
	// prompt would then land in the input, over the numbers or after
	// them, and be read back. Where it is unknown, error() tells why.
	[[nodiscard]] InputFile is_input_file();

	void write(std::string_view text);
	void write(char byte) { write(std::string_view(&byte, 1)); }
	// In decimal, with a '-' before a negative number and nothing before
	// any other, whatever the locale.
	void write(std::int64_t number);

	// Gives back the tied input's offset, then writes everything held.
	// False, with error() set, once a write or that move has failed (the
	// input's own error() then tells the second); nothing more is written
	// after that.
	bool flush();

	// Closes the descriptor, after the last flush: some file systems (NFS
	// among them) report a failed write only then. False, with error()
	// set, if the system reports a failure.
	bool close();

	// The system's error number for a failed write, close or move of the
	// tied input's offset, 0 while none failed.
	[[nodiscard]] int error() const { return error_; }

private:
	int descriptor_;
	Input &tied_;
	int error_ = 0;
	std::size_t size_ = 0;
	// More than any one flush of the dialogue holds; a longer text is
	// written in pieces.
	char buffer_[64] = {};
};

// Writes "subtract: what: reason" and a line end on standard error, in one
// piece so that it never interleaves with another process's output, and
// with nothing allocated. The offset of `input` is given back first, as
// before anything is written; if that fails, a line of its own says so
// first. Nothing more can be said if standard error cannot take it, nor
// where it may be the file that `input` reads: the line would land in
// the input, over the rest that the next reader is to find.
void write_error(Input &input, std::string_view what, std::string_view reason);
