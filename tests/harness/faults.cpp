#include "faults.hpp"

#include "internal.hpp"
#include "settings.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace child {
namespace {

bool limit(int resource, long long bytes)
{
	if (bytes < 0)
		return true;
	const rlimit to{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
	return setrlimit(resource, &to) == 0;
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr bool filter_known = true;
#ifdef __x86_64__
constexpr unsigned filter_arch = AUDIT_ARCH_X86_64;
#else
constexpr unsigned filter_arch = AUDIT_ARCH_AARCH64;
#endif
// The low half of a 64-bit argument, on these little-endian processors,
// and the high half, with its sign.
constexpr unsigned low_word(std::size_t argument)
{
	return static_cast<unsigned>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * argument);
}
constexpr unsigned high_word(std::size_t argument)
{
	return low_word(argument) + sizeof(std::uint32_t);
}

// Installs a seccomp filter of `size` instructions, each further call
// checked by it too.
bool install_filter(sock_filter *program, std::size_t size)
{
	const sock_fprog filter{static_cast<unsigned short>(size), program};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
	       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

constexpr unsigned short load = BPF_LD | BPF_W | BPF_ABS;
constexpr unsigned short equal = BPF_JMP | BPF_JEQ | BPF_K;
constexpr unsigned short any_bit = BPF_JMP | BPF_JSET | BPF_K;
constexpr unsigned short answer = BPF_RET | BPF_K;

// A seccomp filter under which lseek(0, n, whence) fails with EIO, for
// any n or a positive one alone, and every other call goes through.
// Standard input alone: a build that records coverage seeks in its own
// files as it ends.
bool fail_seeks(bool forward_only)
{
	// A jump by nothing, in place of the test of n.
	constexpr sock_filter go_on = BPF_STMT(BPF_JMP | BPF_JA, 0);
	sock_filter program[] = {
		BPF_STMT(load, offsetof(seccomp_data, arch)),
		BPF_JUMP(equal, filter_arch, 0, 7),
		BPF_STMT(load, offsetof(seccomp_data, nr)),
		BPF_JUMP(equal, __NR_lseek, 0, 5),
		BPF_STMT(load, low_word(0)),
		BPF_JUMP(equal, 0, 0, 3),
		forward_only ? sock_filter BPF_STMT(load, high_word(1)) : go_on,
		forward_only ? sock_filter BPF_JUMP(any_bit, 0x80000000, 1, 0) : go_on,
		BPF_STMT(answer, SECCOMP_RET_ERRNO | EIO),
		BPF_STMT(answer, SECCOMP_RET_ALLOW),
	};
	return install_filter(program, std::size(program));
}
#else
constexpr bool filter_known = false;
bool fail_seeks(bool /*unused*/)
{
	return false;
}
#endif

} // namespace

bool impose_limits(const Options &options)
{
	return limit(RLIMIT_FSIZE, options.file_size_limit) && limit(RLIMIT_AS, options.address_space_limit);
}

bool install_seek_filter(FailingSeeks which)
{
	return which == FailingSeeks::none || fail_seeks(which == FailingSeeks::forward);
}

bool can_filter_calls()
{
	return filter_known;
}

FailingFileSystem::FailingFileSystem()
{
	const std::string program = SUBTRACT_FAILING_FS;
	if (program.empty()) {
		unavailable = "the tests were built without libfuse3";
		return;
	}
	if (access("/dev/fuse", R_OK | W_OK) == -1) {
		unavailable = std::string("/dev/fuse: ") + std::strerror(errno);
		return;
	}
	std::string folder = temporary_folder() + "/subtract-fs-XXXXXX";
	if (mkdtemp(folder.data()) == nullptr)
		fail("mkdtemp " + folder);
	folder_ = folder;
	struct stat before {};
	stat(folder_.c_str(), &before);
	pid_ = fork();
	if (pid_ == 0) {
		// In the foreground, so that this object's destructor can end it.
		execl(program.c_str(), program.c_str(), "-f", folder_.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	if (pid_ == -1)
		fail("fork");
	const Clock::time_point deadline = Clock::now() + timeout();
	for (struct stat now{}; stat(folder_.c_str(), &now) == 0 && now.st_dev == before.st_dev;) {
		int status = 0;
		if (waitpid(pid_, &status, WNOHANG) == pid_) {
			pid_ = -1;
			unavailable = "the file system could not be mounted on " + folder_;
			return;
		}
		if (Clock::now() >= deadline)
			throw std::runtime_error("timed out mounting the failing file system");
		poll(nullptr, 0, 2);
	}
}

FailingFileSystem::~FailingFileSystem()
{
	// The file system unmounts itself when told to end.
	if (pid_ > 0) {
		kill(pid_, SIGTERM);
		waitpid(pid_, nullptr, 0);
	}
	if (!folder_.empty())
		rmdir(folder_.c_str());
}

void FailingFileSystem::wait_for(const std::string &name) const
{
	const Clock::time_point deadline = Clock::now() + timeout();
	for (struct stat status{}; stat(path(name).c_str(), &status) == -1;) {
		if (errno != ENOENT)
			fail("stat " + path(name));
		if (Clock::now() >= deadline)
			throw std::runtime_error("timed out waiting for " + path(name));
		poll(nullptr, 0, 1);
	}
}

ReadFailsAfter::ReadFailsAfter(std::string_view before)
	: size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
{
	if (before.size() > size_)
		throw std::invalid_argument("more bytes before the hole than a page holds");
	void *pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (pages == MAP_FAILED)
		fail("mmap");
	page_ = static_cast<char *>(pages);
	if (munmap(page_ + size_, size_) == -1)
		fail("munmap");
	char *const start = page_ + size_ - before.size();
	std::copy(before.begin(), before.end(), start);
	fd_ = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
	const auto offset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start));
	if (fd_ >= 0 && lseek(fd_, offset, SEEK_SET) != offset)
		fail("cannot seek /proc/self/mem");
}

ReadFailsAfter::~ReadFailsAfter()
{
	close_fd(fd_);
	munmap(page_, size_);
}

namespace {

struct sigaction sigpipe_before {};

} // namespace

SigpipeIgnored::SigpipeIgnored()
{
	struct sigaction ignore {};
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	if (sigaction(SIGPIPE, &ignore, &sigpipe_before) == -1)
		fail("sigaction SIGPIPE");
}

SigpipeIgnored::~SigpipeIgnored()
{
	sigaction(SIGPIPE, &sigpipe_before, nullptr);
}

namespace {

// What the handler closes, -1 once it has, and how often it ran.
volatile std::sig_atomic_t alarm_closes = -1;
volatile std::sig_atomic_t alarm_runs = 0;
struct sigaction alarm_before {};

void on_alarm(int /*unused*/)
{
	const int saved = errno;
	if (alarm_closes >= 0) {
		close(alarm_closes);
		alarm_closes = -1;
	}
	alarm_runs = alarm_runs + 1;
	errno = saved;
}

} // namespace

ClosingAlarm::ClosingAlarm(int descriptor)
{
	alarm_closes = descriptor;
	alarm_runs = 0;
	struct sigaction action {};
	action.sa_handler = on_alarm;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0; // no SA_RESTART
	if (sigaction(SIGALRM, &action, &alarm_before) == -1)
		fail("sigaction SIGALRM");
}

ClosingAlarm::~ClosingAlarm()
{
	sigaction(SIGALRM, &alarm_before, nullptr);
	if (alarm_closes >= 0)
		close(alarm_closes);
	alarm_closes = -1;
}

void ClosingAlarm::send(std::thread &thread)
{
	const int error = pthread_kill(thread.native_handle(), SIGALRM);
	if (error != 0) {
		errno = error;
		fail("pthread_kill");
	}
}

int ClosingAlarm::runs()
{
	return alarm_runs;
}

} // namespace child
