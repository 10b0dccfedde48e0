#include "child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#if __has_include(<pty.h>)
#include <pty.h> // openpty on Linux
#else
#include <util.h> // on the BSDs and macOS
#endif
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

extern char **environ;

namespace child {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

// An environment variable, or the value built in under the same name.
std::string setting(const char *name, const char *built_in)
{
	const char *value = std::getenv(name);
	return value != nullptr ? value : built_in;
}

// Strings for execve, kept alive while the child starts.
struct Argv {
	std::vector<std::string> strings;
	std::vector<char *> pointers;

	explicit Argv(std::vector<std::string> from) : strings(std::move(from))
	{
		for (std::string &s : strings)
			pointers.push_back(s.data());
		pointers.push_back(nullptr);
	}
};

// Where execve finds `name`: as it stands if it names a path, else the
// first match in PATH, as a shell would look it up.
std::string find_program(const std::string &name)
{
	if (name.find('/') != std::string::npos)
		return name;
	std::istringstream path(setting("PATH", "/usr/bin:/bin"));
	for (std::string folder; std::getline(path, folder, ':');) {
		std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return name;
}

Argv arguments(const Options &options)
{
	std::vector<std::string> argv = command();
	argv[0] = find_program(argv[0]);
	argv.insert(argv.end(), options.args.begin(), options.args.end());
	return Argv(std::move(argv));
}

// The test's environment, with the variables that `options` sets in place
// of any of the same name.
Argv environment(const Options &options)
{
	const auto name = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
	std::vector<std::string> env = options.environment;
	for (char **e = environ; *e != nullptr; ++e) {
		const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string &set) {
			return name(set) == name(*e);
		});
		if (!overridden)
			env.emplace_back(*e);
	}
	return Argv(std::move(env));
}

// The test's own standard descriptors must be open, or a pipe made here
// could land on 0, 1 or 2 and be mistaken for one of them in the child.
// Writing to a child that has gone must give EPIPE, not end the test.
void prepare_parent()
{
	static const bool prepared = [] {
		for (int fd = 0; fd <= 2; ++fd)
			if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
				fail("cannot open /dev/null");
		std::signal(SIGPIPE, SIG_IGN);
		return true;
	}();
	(void)prepared;
}

// The calls that can fail in the child before the program starts.
enum class Step { redirect, terminal, limit, filter, exec };
constexpr const char *step_names[] = {"dup2", "setsid or TIOCSCTTY", "setrlimit", "prctl (seccomp)",
				      "execve"};

// What the child sends back when it cannot start the program.
struct Failure {
	Step step;
	int error;
};

// In the child: tells the test which call failed and why, through a pipe
// that exec would have closed, and ends. A launch that fails is the
// harness's fault, never to be taken for anything the program did.
[[noreturn]] void give_up(int report, Step step)
{
	const Failure failure{step, errno};
	(void)!write(report, &failure, sizeof failure);
	_exit(127);
}

void limit(int report, int resource, long long bytes)
{
	if (bytes < 0)
		return;
	const rlimit to{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
	if (setrlimit(resource, &to) == -1)
		give_up(report, Step::limit);
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr bool filter_known = true;
#ifdef __x86_64__
constexpr unsigned filter_arch = AUDIT_ARCH_X86_64;
#else
constexpr unsigned filter_arch = AUDIT_ARCH_AARCH64;
#endif
// The low half of a 64-bit argument, on these little-endian processors.
constexpr unsigned low_word(std::size_t argument)
{
	return static_cast<unsigned>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * argument);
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
constexpr unsigned short answer = BPF_RET | BPF_K;

// A seccomp filter under which lseek(0, n, whence) fails with EIO, for
// any whence or SEEK_SET alone, and every other call goes through.
// Standard input alone: a build that records coverage seeks in its own
// files as it ends.
bool fail_seeks(bool absolute_only)
{
	// A jump by nothing, in place of the test of whence.
	constexpr sock_filter go_on = BPF_STMT(BPF_JMP | BPF_JA, 0);
	sock_filter program[] = {
		BPF_STMT(load, offsetof(seccomp_data, arch)),
		BPF_JUMP(equal, filter_arch, 0, 7),
		BPF_STMT(load, offsetof(seccomp_data, nr)),
		BPF_JUMP(equal, __NR_lseek, 0, 5),
		BPF_STMT(load, low_word(0)),
		BPF_JUMP(equal, 0, 0, 3),
		absolute_only ? sock_filter BPF_STMT(load, low_word(2)) : go_on,
		absolute_only ? sock_filter BPF_JUMP(equal, SEEK_SET, 0, 1) : go_on,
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

// Shrinks a pipe to one page and fills it but for `room` bytes.
void leave_room(int write_end, long long room)
{
	const long long page = sysconf(_SC_PAGESIZE);
#ifdef F_SETPIPE_SZ
	if (fcntl(write_end, F_SETPIPE_SZ, static_cast<int>(page)) != page)
		fail("F_SETPIPE_SZ");
#else
	fail("no F_SETPIPE_SZ here");
#endif
	const std::string nothing(static_cast<std::size_t>(page - room), '\0');
	if (write(write_end, nothing.data(), nothing.size()) != static_cast<ssize_t>(nothing.size()))
		fail("fill a pipe");
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(int report, const int (&use)[3], const bool (&close_it)[3], const Argv &argv,
			     const Argv &env, const Options &options)
{
	for (int fd = 0; fd <= 2; ++fd)
		if (use[fd] >= 0 && dup2(use[fd], fd) == -1)
			give_up(report, Step::redirect);
	for (int fd = 0; fd <= 2; ++fd)
		if (close_it[fd])
			close(fd);
	std::signal(SIGPIPE, SIG_DFL);
	for (const int signal : options.ignored_signals)
		std::signal(signal, SIG_IGN);
	limit(report, RLIMIT_FSIZE, options.file_size_limit);
	limit(report, RLIMIT_AS, options.address_space_limit);
	if (options.failing_seeks != FailingSeeks::none &&
	    !fail_seeks(options.failing_seeks == FailingSeeks::absolute))
		give_up(report, Step::filter);
	execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
	give_up(report, Step::exec);
}

// A pipe whose write end the child keeps until exec closes it.
struct Report {
	int ends[2] = {-1, -1};

	Report()
	{
		if (pipe(ends) == -1)
			fail("pipe");
		fcntl(ends[0], F_SETFD, FD_CLOEXEC);
		fcntl(ends[1], F_SETFD, FD_CLOEXEC);
	}
	Report(const Report &) = delete;
	Report &operator=(const Report &) = delete;
	~Report()
	{
		for (const int fd : ends)
			if (fd >= 0)
				close(fd);
	}

	// In the test, once the child is forked: nothing when the program has
	// started, or else, with the child reaped, which call failed and why.
	std::string failure(int pid, const std::string &program)
	{
		close(std::exchange(ends[1], -1));
		Failure sent{};
		ssize_t n = 0;
		do
			n = read(ends[0], &sent, sizeof sent);
		while (n == -1 && errno == EINTR);
		if (n != sizeof sent)
			return "";
		waitpid(pid, nullptr, 0);
		return "cannot start " + program + ": " + step_names[static_cast<int>(sent.step)] + ": " +
		       std::strerror(sent.error);
	}
};

struct Spawned {
	int pid = -1;
	int fds[3] = {-1, -1, -1}; // the test's ends of the pipes
};

Spawned spawn(const Options &options)
{
	prepare_parent();
	const Argv argv = arguments(options);
	const Argv env = environment(options);
	const Redirect *redirects[3] = {&options.in, &options.out, &options.err};

	Spawned spawned;
	int use[3] = {-1, -1, -1}; // what the child puts on 0, 1 and 2
	bool close_it[3] = {false, false, false};
	bool opened_here[3] = {false, false, false};
	for (int fd = 0; fd <= 2; ++fd) {
		const Redirect &r = *redirects[fd];
		switch (r.kind) {
		case Stream::pipe:
		case Stream::broken_pipe: {
			int ends[2];
			if (pipe(ends) == -1)
				fail("pipe");
			fcntl(ends[0], F_SETFD, FD_CLOEXEC);
			fcntl(ends[1], F_SETFD, FD_CLOEXEC);
			const bool to_child = fd == 0;
			use[fd] = ends[to_child ? 0 : 1];
			opened_here[fd] = true;
			spawned.fds[fd] = ends[to_child ? 1 : 0];
			if (r.kind == Stream::broken_pipe) {
				close(spawned.fds[fd]);
				spawned.fds[fd] = -1;
			}
			if (r.room >= 0)
				leave_room(ends[1], r.room);
			break;
		}
		case Stream::socket: {
			int ends[2];
			if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == -1)
				fail("socketpair");
			const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout());
			const timeval wait{static_cast<time_t>(seconds.count()), 0};
			setsockopt(ends[0], SOL_SOCKET, fd == 0 ? SO_RCVTIMEO : SO_SNDTIMEO, &wait,
				   sizeof wait);
			// Filled in ever smaller pieces, so that not even one byte fits.
			const std::string nothing(4096, '\0');
			for (std::size_t piece = 4096; r.room == 0 && piece > 0; piece /= 2)
				while (send(ends[0], nothing.data(), piece, MSG_DONTWAIT) > 0) {
				}
			use[fd] = ends[0];
			opened_here[fd] = true;
			spawned.fds[fd] = ends[1];
			break;
		}
		case Stream::file:
			use[fd] = fd == 0 ? open(r.path.c_str(), O_RDONLY | O_CLOEXEC)
					  : open(r.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
						 0600);
			if (use[fd] == -1)
				fail("cannot open " + r.path);
			opened_here[fd] = true;
			break;
		case Stream::descriptor:
			use[fd] = r.fd;
			break;
		case Stream::closed:
			close_it[fd] = true;
			break;
		}
		if (r.non_blocking && use[fd] >= 0 &&
		    fcntl(use[fd], F_SETFL, fcntl(use[fd], F_GETFL) | O_NONBLOCK) == -1)
			fail("set O_NONBLOCK");
	}

	Report report;
	spawned.pid = fork();
	if (spawned.pid == 0)
		exec_child(report.ends[1], use, close_it, argv, env, options);
	const int fork_error = errno;
	for (int fd = 0; fd <= 2; ++fd)
		if (opened_here[fd])
			close(use[fd]);
	errno = fork_error;
	if (spawned.pid == -1)
		fail("fork");
	if (const std::string why = report.failure(spawned.pid, argv.strings[0]); !why.empty()) {
		for (const int fd : spawned.fds)
			if (fd >= 0)
				close(fd);
		throw std::runtime_error(why);
	}
	if (spawned.fds[0] >= 0)
		fcntl(spawned.fds[0], F_SETFL, O_NONBLOCK);
	return spawned;
}

void close_fd(int &fd)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

// Appends what `fd` has to `to`; closes it at the end of output. A
// terminal's master reports the end as EIO.
void take(int &fd, std::string &to)
{
	char buffer[65536];
	const ssize_t n = read(fd, buffer, sizeof buffer);
	if (n > 0)
		to.append(buffer, static_cast<std::size_t>(n));
	else if (n == 0 || errno == EIO)
		close_fd(fd);
	else if (errno != EINTR && errno != EAGAIN)
		fail("read from child");
}

std::string temporary_folder()
{
	const char *folder = std::getenv("TMPDIR");
	return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An open descriptor of a new, already unlinked file in the tests'
// temporary folder that holds `content`, `at` bytes in, with the offset
// there; opened with O_DIRECT if `direct`, and -1 if the file system
// refuses that; for reading and writing if `writable`.
int file_holding(const std::string &content, bool direct, long long at, bool writable)
{
	const int opened_for = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
#ifdef O_DIRECT
	const int flags = opened_for | (direct ? O_DIRECT : 0);
#else
	if (direct)
		return -1; // no such flag on this system
	const int flags = opened_for;
#endif
	std::string path = temporary_folder() + "/subtract-input-XXXXXX";
	const int writer = mkstemp(path.data());
	if (writer == -1)
		fail("mkstemp " + path);
	const bool written = pwrite(writer, content.data(), content.size(), static_cast<off_t>(at)) ==
			     static_cast<ssize_t>(content.size());
	close(writer);
	const int fd = open(path.c_str(), flags);
	const int open_error = errno;
	if (fd >= 0)
		lseek(fd, static_cast<off_t>(at), SEEK_SET);
	unlink(path.c_str());
	if (!written)
		fail("write " + path);
	errno = open_error;
	if (fd == -1 && !(direct && open_error == EINVAL))
		fail("open " + path);
	return fd;
}

int poll_wait(Clock::time_point deadline)
{
	const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
	return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits for the child to end, killing it at the deadline.
void reap(int pid, Clock::time_point deadline, Result &result)
{
	int status = 0;
	rusage usage{};
	for (;;) {
		const int r = wait4(pid, &status, WNOHANG, &usage);
		if (r == pid)
			break;
		if (r == -1 && errno != EINTR)
			fail("wait for child");
		if (Clock::now() >= deadline) {
			result.timed_out = true;
			kill(pid, SIGKILL);
			deadline = Clock::time_point::max();
		}
		poll(nullptr, 0, 2);
	}
	result.max_rss_kib = usage.ru_maxrss;
	if (WIFEXITED(status))
		result.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		result.signal = WTERMSIG(status);
}

} // namespace

std::vector<std::string> command()
{
	std::vector<std::string> argv;
	std::istringstream launcher(setting("SUBTRACT_LAUNCHER", SUBTRACT_LAUNCHER));
	for (std::string word; launcher >> word;)
		argv.push_back(word);
	const std::string program = setting("SUBTRACT_PROGRAM", SUBTRACT_PROGRAM);
	if (program.empty())
		throw std::runtime_error("SUBTRACT_PROGRAM names no program to test");
	argv.push_back(program);
	return argv;
}

bool lacks(std::string_view what)
{
	std::istringstream words(setting("SUBTRACT_TEST_LACKS", SUBTRACT_TEST_LACKS));
	for (std::string word; words >> word;)
		if (word == what)
			return true;
	return false;
}

long long number_setting(const char *name, long long otherwise)
{
	const std::string value = setting(name, "");
	return value.empty() ? otherwise : std::stoll(value);
}

std::string line_end()
{
	return setting("SUBTRACT_TEST_LINE_END", SUBTRACT_TEST_LINE_END) == "crlf" ? "\r\n" : "\n";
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

std::chrono::milliseconds timeout()
{
	const std::string seconds = setting("SUBTRACT_TEST_TIMEOUT", SUBTRACT_TEST_TIMEOUT);
	return std::chrono::seconds(seconds.empty() ? 20 : std::stoi(seconds));
}

Result run(std::string_view input, const Options &options)
{
	bool given = false;
	return run(
		[&]() {
			if (given)
				return std::string_view();
			given = true;
			return input;
		},
		options);
}

Result run(const Source &input, const Options &options)
{
	Spawned child = spawn(options);
	const Clock::time_point deadline = Clock::now() + timeout();
	Result result;
	std::string_view pending;
	while (child.fds[0] >= 0 || child.fds[1] >= 0 || child.fds[2] >= 0) {
		if (child.fds[0] >= 0 && pending.empty()) {
			pending = input();
			if (pending.empty()) {
				close_fd(child.fds[0]);
				continue;
			}
		}
		pollfd fds[3] = {
			{child.fds[0], POLLOUT, 0}, {child.fds[1], POLLIN, 0}, {child.fds[2], POLLIN, 0}};
		const int ready = poll(fds, 3, poll_wait(deadline));
		if (ready == -1 && errno != EINTR)
			fail("poll");
		if (ready == 0) {
			result.timed_out = true;
			kill(child.pid, SIGKILL);
			for (int &fd : child.fds)
				close_fd(fd);
			break;
		}
		if (fds[0].revents != 0) {
			const ssize_t n = write(child.fds[0], pending.data(), pending.size());
			if (n >= 0)
				pending.remove_prefix(static_cast<std::size_t>(n));
			else if (errno == EPIPE)
				close_fd(child.fds[0]); // the child is done reading
			else if (errno != EAGAIN && errno != EINTR)
				fail("write to child");
		}
		if (fds[1].revents != 0)
			take(child.fds[1], result.out);
		if (fds[2].revents != 0)
			take(child.fds[2], result.err);
	}
	reap(child.pid, deadline, result);
	return result;
}

Session::Session(int pid, int input, int output, int error)
	: pid_(pid), input_(input), output_(output), error_(error)
{}

Session::Session(Session &&other) noexcept
	: pid_(std::exchange(other.pid_, -1)), input_(std::exchange(other.input_, -1)),
	  output_(std::exchange(other.output_, -1)), error_(std::exchange(other.error_, -1)),
	  seen_(std::move(other.seen_))
{}

Session::~Session()
{
	if (input_ != output_)
		close_fd(input_);
	close_fd(output_);
	close_fd(error_);
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
}

Session Session::over_pipes(const Options &options)
{
	Options piped = options;
	piped.in.kind = piped.out.kind = piped.err.kind = Stream::pipe;
	return start(piped);
}

Session Session::start(const Options &options)
{
	Spawned child = spawn(options);
	if (child.fds[0] >= 0)
		fcntl(child.fds[0], F_SETFL, fcntl(child.fds[0], F_GETFL) & ~O_NONBLOCK);
	return {child.pid, child.fds[0], child.fds[1], child.fds[2]};
}

Session Session::on_terminal()
{
	prepare_parent();
	const Argv argv = arguments({});
	const Argv env = environment({});
	int master = -1;
	int terminal = -1;
	if (openpty(&master, &terminal, nullptr, nullptr, nullptr) == -1)
		fail("openpty");
	fcntl(master, F_SETFD, FD_CLOEXEC);
	Report report;
	const int pid = fork();
	if (pid == 0) {
		// The child leads a new session whose controlling terminal this is.
		if (setsid() == -1 || ioctl(terminal, TIOCSCTTY, 0) == -1)
			give_up(report.ends[1], Step::terminal);
		const int use[3] = {terminal, terminal, terminal};
		const bool keep[3] = {false, false, false};
		close(master);
		exec_child(report.ends[1], use, keep, argv, env, {});
	}
	const int fork_error = errno;
	close(terminal);
	errno = fork_error;
	if (pid == -1) {
		close(master);
		fail("fork");
	}
	if (const std::string why = report.failure(pid, argv.strings[0]); !why.empty()) {
		close(master);
		throw std::runtime_error(why);
	}
	return {pid, master, master, -1};
}

void Session::send(std::string_view text)
{
	const Clock::time_point deadline = Clock::now() + timeout();
	while (!text.empty()) {
		pollfd fd{input_, POLLOUT, 0};
		if (poll(&fd, 1, poll_wait(deadline)) == 0)
			throw std::runtime_error("timed out writing to the child: it stopped reading");
		const ssize_t n = write(input_, text.data(), text.size());
		if (n == -1 && errno == EPIPE)
			return; // the child has stopped reading; what is left stays unread
		if (n == -1 && errno != EINTR)
			fail("write to child");
		if (n > 0)
			text.remove_prefix(static_cast<std::size_t>(n));
	}
}

void Session::close_input()
{
	if (input_ == output_)
		send("\x04"); // end of file, typed at a terminal's line start
	else
		close_fd(input_);
}

void Session::close_output()
{
	close_fd(output_);
}

std::string Session::read_until(std::string_view expected)
{
	const Clock::time_point deadline = Clock::now() + timeout();
	while (seen_.find(expected) == std::string::npos) {
		if (output_ < 0)
			throw std::runtime_error("output ended before \"" + std::string(expected) +
						 "\"; it was \"" + seen_ + "\"");
		pollfd fd{output_, POLLIN, 0};
		if (poll(&fd, 1, poll_wait(deadline)) == 0)
			throw std::runtime_error("timed out waiting for \"" + std::string(expected) +
						 "\"; output so far was \"" + seen_ + "\"");
		take(output_, seen_);
	}
	return seen_;
}

bool Session::quiet_for(std::chrono::milliseconds wait)
{
	const std::size_t before = seen_.size();
	pollfd fd{output_, POLLIN, 0};
	if (output_ >= 0 && poll(&fd, 1, static_cast<int>(wait.count())) > 0)
		take(output_, seen_);
	return seen_.size() == before && output_ >= 0;
}

namespace {

// The state letter of /proc/<pid>/stat: R running, S sleeping, T stopped.
char state_of(int pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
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

} // namespace

void Session::stop_and_continue()
{
	wait_for_state(pid_, 'S');
	kill(pid_, SIGSTOP);
	wait_for_state(pid_, 'T');
	kill(pid_, SIGCONT);
}

void Session::wait_until_output_full()
{
	// The pipe first: a launcher such as qemu may sleep as it starts. Its
	// capacity is the page that leave_room made it.
	const Clock::time_point deadline = Clock::now() + timeout();
	const long capacity = sysconf(_SC_PAGESIZE);
	for (int held = 0; ioctl(output_, FIONREAD, &held) == 0 && held < capacity;) {
		if (Clock::now() >= deadline)
			throw std::runtime_error("timed out waiting for the child to fill its output");
		poll(nullptr, 0, 1);
	}
	wait_for_state(pid_, 'S');
}

void Session::wait_until_ended()
{
	const Clock::time_point deadline = Clock::now() + timeout();
	for (;;) {
		siginfo_t info{};
		// Not reaped yet: finish() does that.
		if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == -1) {
			if (errno == EINTR)
				continue;
			fail("wait for child");
		}
		if (info.si_pid == pid_)
			return;
		if (Clock::now() >= deadline)
			throw std::runtime_error("timed out waiting for the child to end");
		poll(nullptr, 0, 1);
	}
}

Result Session::finish()
{
	const Clock::time_point deadline = Clock::now() + timeout();
	Result result;
	while (output_ >= 0 || error_ >= 0) {
		pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
		if (poll(fds, 2, poll_wait(deadline)) == 0) {
			result.timed_out = true;
			kill(pid_, SIGKILL);
			break;
		}
		if (fds[0].revents != 0)
			take(output_, seen_);
		if (fds[1].revents != 0)
			take(error_, result.err);
	}
	if (input_ != output_)
		close_fd(input_);
	close_fd(output_);
	close_fd(error_);
	input_ = -1;
	reap(std::exchange(pid_, -1), deadline, result);
	result.out = seen_;
	return result;
}

SharedFile::SharedFile(const std::string &content, bool direct, long long at, bool writable)
	: fd_(file_holding(content, direct, at, writable))
{}

SharedFile::~SharedFile()
{
	if (fd_ >= 0)
		close(fd_);
}

long long SharedFile::offset() const
{
	return lseek(fd_, 0, SEEK_CUR);
}

std::string SharedFile::rest()
{
	std::string rest;
	char buffer[4096];
	for (;;) {
		const ssize_t n = read(fd_, buffer, sizeof buffer);
		if (n == 0)
			return rest;
		if (n > 0)
			rest.append(buffer, static_cast<std::size_t>(n));
		else if (errno != EINTR)
			fail("read from a shared file");
	}
}

std::string SharedFile::content() const
{
	std::string content;
	char buffer[65536];
	for (;;) {
		const ssize_t n = pread(fd_, buffer, sizeof buffer, static_cast<off_t>(content.size()));
		if (n == 0)
			return content;
		if (n > 0)
			content.append(buffer, static_cast<std::size_t>(n));
		else if (errno != EINTR)
			fail("read from a shared file");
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
	if (fd_ >= 0)
		close(fd_);
	munmap(page_, size_);
}

Pipe::Pipe()
{
	if (pipe(ends_) == -1)
		fail("pipe");
	fcntl(ends_[0], F_SETFD, FD_CLOEXEC);
	fcntl(ends_[1], F_SETFD, FD_CLOEXEC);
}

Pipe::~Pipe()
{
	close_fd(ends_[0]);
	close_fd(ends_[1]);
}

void Pipe::write(std::string_view bytes) const
{
	while (!bytes.empty()) {
		const ssize_t n = ::write(ends_[1], bytes.data(), bytes.size());
		if (n > 0)
			bytes.remove_prefix(static_cast<std::size_t>(n));
		else if (n == 0 || errno != EINTR)
			fail("write to a pipe");
	}
}

void Pipe::close_reader()
{
	close_fd(ends_[0]);
}

void Pipe::close_writer()
{
	close_fd(ends_[1]);
}

int Pipe::release_writer()
{
	return std::exchange(ends_[1], -1);
}

std::string Pipe::read_to_end() const
{
	std::string all;
	char buffer[4096];
	for (;;) {
		const ssize_t n = read(ends_[0], buffer, sizeof buffer);
		if (n == 0)
			return all;
		if (n > 0)
			all.append(buffer, static_cast<std::size_t>(n));
		else if (errno != EINTR)
			fail("read from a pipe");
	}
}

void redirect(int from, int onto)
{
	if (dup2(from, onto) == -1)
		fail("dup2");
}

long long offset_of(int descriptor)
{
	return lseek(descriptor, 0, SEEK_CUR);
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

long thread_id()
{
#ifdef SYS_gettid
	return syscall(SYS_gettid);
#else
	return -1;
#endif
}

bool waits_reading(long id, int descriptor)
{
#ifdef SYS_read
	// "running", or the call's number and then its arguments in hex.
	std::ifstream call("/proc/self/task/" + std::to_string(id) + "/syscall");
	std::string number;
	std::string first;
	if (call >> number)
		return call >> first && number == std::to_string(SYS_read) &&
		       std::stoll(first, nullptr, 16) == descriptor;
#endif
	(void)descriptor;
	// A thread's own folder is there under its id too, as a process's.
	return state_of(static_cast<int>(id)) == 'S';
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
