// Standard input as a stream buffer of the program's own: it reads in
// blocks, as much as has arrived, so a prompt's answer is taken as soon as
// it is typed and huge input stays fast; and it gives back what it did
// not use, so that on a file the next program reads on from there.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string_view>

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
	// A pipe passes at most 64 KiB at a time; a larger block would not
	// fill, and a smaller one costs more reads on a huge input.
	char block_[1 << 16];
	int error_ = 0;
};
