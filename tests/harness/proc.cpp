#include "proc.hpp"

#include "internal.hpp"
#include "settings.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace child {

char state_of(int pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
	// The name in parentheses may itself hold spaces or ')', so the last one counts: in "7 (a) b)
	// S 1" it is at index 7 and the state at 9. A process that is gone gives '?'.
	const std::size_t name_end = line.rfind(')');
	return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

void wait_for_state(int pid, char state)
{
	const Clock::time_point deadline = Clock::now() + timeout();
	while (state_of(pid) != state) {
		if (Clock::now() >= deadline)
			throw std::runtime_error(std::string("timed out waiting for the child's state ") +
						 state);
		poll(nullptr, 0, 1);
	}
}

long thread_id()
{
#ifdef SYS_gettid
	return syscall(SYS_gettid);
#else
	return -1;
#endif
}

namespace {

// True once thread `id` waits in system call `call` (-1 where the system
// has no number for it) on `descriptor`.
bool waits_in(long id, long call, int descriptor)
{
	// "running", or the call's number and then its arguments in hex.
	// A thread's own folder is there under its id, as a process's. Under
	// qemu-user it tells the host's call, into which the emulator turns
	// the program's read or write on the same descriptor.
	std::ifstream numbers("/proc/" + std::to_string(id) + "/syscall");
	std::string number;
	std::string first;
	if (call >= 0 && numbers >> number)
		return numbers >> first && number == std::to_string(call) &&
		       std::stoll(first, nullptr, 16) == descriptor;
	return state_of(static_cast<int>(id)) == 'S';
}

} // namespace

bool waits_reading(long id, int descriptor)
{
#ifdef SYS_read
	return waits_in(id, SYS_read, descriptor);
#else
	return waits_in(id, -1, descriptor);
#endif
}

bool waits_writing(long id, int descriptor)
{
#ifdef SYS_write
	return waits_in(id, SYS_write, descriptor);
#else
	return waits_in(id, -1, descriptor);
#endif
}

} // namespace child
