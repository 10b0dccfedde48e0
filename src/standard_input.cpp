// The program's one seam to the operating system: reading standard input
// as it arrives, and moving its offset back.

#include "standard_input.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
long long read_some(char *into, unsigned size)
{
	return _read(0, into, size);
}

// Text-mode input on Windows turns CR LF into LF as it reads, so a count
// of bytes taken says nothing about the offset: nothing is given back.
void give_back(long long) {}
#else
long long read_some(char *into, unsigned size)
{
	return read(0, into, size);
}

// Fails harmlessly (ESPIPE) on a pipe or a terminal, where nothing read
// can be given back.
void give_back(long long count)
{
	if (count > 0)
		lseek(0, static_cast<off_t>(-count), SEEK_CUR);
}
#endif

} // namespace

StandardInput::StandardInput()
{
	setg(block_, block_, block_);
}

StandardInput::~StandardInput()
{
	give_back(egptr() - gptr());
}

StandardInput::int_type StandardInput::underflow()
{
	const long long got = read_some(block_, sizeof block_);
	if (got < 0)
		error_ = errno;
	if (got <= 0)
		return traits_type::eof();
	setg(block_, block_, block_ + got);
	return traits_type::to_int_type(*gptr());
}
