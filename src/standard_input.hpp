// Standard input as a stream buffer of the program's own: it reads in
// blocks, as much as has arrived, so a prompt's answer is taken as soon as
// it is typed and huge input stays fast; and it gives back what it did
// not use, so that on a file the next program reads on from there.
#pragma once

#include <streambuf>

class StandardInput : public std::streambuf {
public:
	StandardInput();
	StandardInput(const StandardInput &) = delete;
	StandardInput &operator=(const StandardInput &) = delete;
	// Moves a seekable input back to just past the last byte taken.
	~StandardInput() override;

	// The system's error number for a failed read, 0 while none failed;
	// a failed read also reads as the end of the input.
	[[nodiscard]] int error() const { return error_; }

protected:
	int_type underflow() override;

private:
	// A pipe passes at most 64 KiB at a time; a larger block would not
	// fill, and a smaller one costs more reads on a huge input.
	char block_[1 << 16];
	int error_ = 0;
};
