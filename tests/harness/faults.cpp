#include "faults.hpp"

#include "bytes.hpp"
#include "internal.hpp"
#include "settings.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef SUBTRACT_HAVE_LIBSECCOMP
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/prctl.h>
#endif

namespace child {
namespace {

bool limit(int resource, long long most)
{
	if (most < 0)
		return true;
	const rlimit to{static_cast<rlim_t>(most), static_cast<rlim_t>(most)};
	return setrlimit(resource, &to) == 0;
}

} // namespace

bool impose_limits(const Options &options)
{
	return limit(RLIMIT_FSIZE, options.file_size_limit) &&
	       limit(RLIMIT_AS, options.address_space_limit) &&
	       limit(RLIMIT_NOFILE, options.descriptor_limit);
}

CallFilter::CallFilter(const Options &options)
{
	const FailingSeeks which = options.failing_seeks;
	if (which == FailingSeeks::none && options.failing_fstat < 0)
		return;
#ifdef SUBTRACT_HAVE_LIBSECCOMP
	scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
	if (filter == nullptr)
		throw std::runtime_error("seccomp_init failed");
	// Of an int argument, the low 32 bits alone: the rest of the register
	// may hold anything.
	constexpr scmp_datum_t low_half = 0xffffffff;
	const auto failing_with = [](int error_number) {
		return SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error_number));
	};
	int error = 0;
	if (which != FailingSeeks::none) {
		// lseek(fd, offset, whence), and _llseek(fd, high, low, result,
		// whence) where the system has it, as 32-bit ones do; elsewhere
		// libseccomp leaves that rule out. Standard input alone: a build
		// that records coverage seeks in its own files as it ends. A move
		// forward has the sign bit of its offset (of the high half, for
		// _llseek) clear.
		const auto fail_on_standard_input = [&](int call, scmp_datum_t sign_bit) {
			const scmp_arg_cmp conditions[] = {{0, SCMP_CMP_MASKED_EQ, low_half, 0},
							   {1, SCMP_CMP_MASKED_EQ, sign_bit, 0}};
			return seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EIO), call,
						      which == FailingSeeks::forward ? 2 : 1, conditions);
		};
		error = fail_on_standard_input(SCMP_SYS(lseek), scmp_datum_t{1} << (8 * sizeof(long) - 1));
		if (error == 0)
			error = fail_on_standard_input(SCMP_SYS(_llseek), scmp_datum_t{1} << 31);
	}
	// Every call that a C library's fstat may make, on this processor or
	// the one that an emulator turns the program's calls into: each takes
	// the descriptor first. Those the system lacks are left out.
	const scmp_arg_cmp on_the_descriptor[] = {
		{0, SCMP_CMP_MASKED_EQ, low_half, static_cast<scmp_datum_t>(options.failing_fstat)}};
	if (options.failing_fstat >= 0)
		for (const int call : {SCMP_SYS(fstat), SCMP_SYS(fstat64), SCMP_SYS(newfstatat),
				       SCMP_SYS(fstatat64), SCMP_SYS(statx)})
			if (error == 0)
				error = seccomp_rule_add_array(filter, failing_with(options.fstat_error),
							       call, 1, on_the_descriptor);
	// fcntl(fd, F_GETFD), and fcntl64 where the system has it.
	const scmp_arg_cmp getting_its_flags[] = {on_the_descriptor[0],
						  {1, SCMP_CMP_MASKED_EQ, low_half, F_GETFD}};
	if (options.failing_fstat >= 0 && options.fcntl_error != 0)
		for (const int call : {SCMP_SYS(fcntl), SCMP_SYS(fcntl64)})
			if (error == 0)
				error = seccomp_rule_add_array(filter, failing_with(options.fcntl_error),
							       call, 2, getting_its_flags);
	// Exported here, as libseccomp allocates, for the child to install
	// with system calls alone.
	Pipe exported;
	if (error == 0)
		error = seccomp_export_bpf(filter, exported.writer());
	seccomp_release(filter);
	if (error != 0) {
		errno = -error;
		fail("libseccomp");
	}
	exported.close_writer();
	program_ = exported.read_to_end();
#else
	throw std::runtime_error("a seccomp filter needs libseccomp, which the tests were built without");
#endif
}

bool CallFilter::install()
{
	if (program_.empty())
		return true;
#ifdef SUBTRACT_HAVE_LIBSECCOMP
	// The instructions as libseccomp wrote them, in a string's memory,
	// which new aligned for any type.
	const sock_fprog filter{static_cast<unsigned short>(program_.size() / sizeof(sock_filter)),
				reinterpret_cast<sock_filter *>(program_.data())};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
	       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
	return false;
#endif
}

bool can_filter_calls()
{
#ifdef SUBTRACT_HAVE_LIBSECCOMP
	return true;
#else
	return false;
#endif
}

namespace {

// What the file system wrote on its standard error, an unlinked file.
std::string written_on(int file)
{
	std::string text;
	char chunk[512];
	ssize_t n = 0;
	for (off_t at = 0; (n = pread(file, chunk, sizeof chunk, at)) > 0; at += n)
		text.append(chunk, static_cast<std::size_t>(n));
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	return text.empty() ? "nothing on standard error" : text;
}

// The status with which fuse_main gives up where the mount itself fails:
// no FUSE device, no fusermount3, no permission.
constexpr int mounting_failed = 4;

} // namespace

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
	std::string log_path = folder_ + ".log-XXXXXX";
	const int log = mkstemp(log_path.data());
	if (log == -1)
		fail("mkstemp " + log_path);
	unlink(log_path.c_str());
	struct stat before {};
	stat(folder_.c_str(), &before);
	pid_ = fork();
	if (pid_ == 0) {
		// In the foreground, so that this object's destructor can end it.
		dup2(log, 2);
		execl(program.c_str(), program.c_str(), "-f", folder_.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	const int fork_error = errno;
	if (pid_ == -1) {
		close(log);
		errno = fork_error;
		fail("fork");
	}
	const Clock::time_point deadline = Clock::now() + timeout();
	for (struct stat now{}; stat(folder_.c_str(), &now) == 0 && now.st_dev == before.st_dev;) {
		int status = 0;
		if (waitpid(pid_, &status, WNOHANG) == pid_) {
			pid_ = -1;
			const std::string said = written_on(log);
			close(log);
			// Only a mount that FUSE refuses means it is not to be had
			// here; any other end is a fault of the file system's.
			if (WIFEXITED(status) && WEXITSTATUS(status) == mounting_failed) {
				unavailable = "FUSE could not mount it on " + folder_ + ": " + said;
				return;
			}
			rmdir(folder_.c_str());
			std::string why = program + " ended before it mounted, ";
			why += WIFSIGNALED(status)
				       ? "killed by signal " + std::to_string(WTERMSIG(status))
				       : "with exit status " + std::to_string(WEXITSTATUS(status));
			why += ": ";
			why += said;
			throw std::runtime_error(why);
		}
		if (Clock::now() >= deadline) {
			close(log);
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
			rmdir(folder_.c_str());
			throw std::runtime_error("timed out mounting the failing file system");
		}
		poll(nullptr, 0, 2);
	}
	close(log);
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
