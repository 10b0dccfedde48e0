#include "spawn.hpp"

#include "internal.hpp"
#include "proc.hpp"
#include "settings.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h> // openpty on Linux
#else
#include <util.h> // on the BSDs and macOS
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace child {
namespace {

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

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(int report, const int (&use)[3], const bool (&close_it)[3], const Argv &argv,
			     const Argv &env, const Options &options, CallFilter &filter)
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
	if (!impose_limits(options))
		give_up(report, Step::limit);
	if (!filter.install())
		give_up(report, Step::filter);
	execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
	give_up(report, Step::exec);
}

// A pipe whose write end the child keeps until exec closes it.
struct Report {
	int ends[2] = {-1, -1};

	Report() { open_pipe(ends); }
	Report(const Report &) = delete;
	Report &operator=(const Report &) = delete;
	~Report()
	{
		close_fd(ends[0]);
		close_fd(ends[1]);
	}

	// In the test, once the child is forked: nothing when the program has
	// started, or else, with the child reaped, which call failed and why.
	std::string failure(int pid, const std::string &program)
	{
		close_fd(ends[1]);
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
	CallFilter filter(options);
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
			open_pipe(ends);
			const bool to_child = fd == 0;
			use[fd] = ends[to_child ? 0 : 1];
			opened_here[fd] = true;
			spawned.fds[fd] = ends[to_child ? 1 : 0];
			if (r.kind == Stream::broken_pipe)
				close_fd(spawned.fds[fd]);
			if (r.room >= 0)
				leave_room(ends[1], r.room);
			break;
		}
		case Stream::socket: {
			int ends[2];
			open_socket_pair(ends, fd == 0, r.room);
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
		exec_child(report.ends[1], use, close_it, argv, env, options, filter);
	const int fork_error = errno;
	for (int fd = 0; fd <= 2; ++fd)
		if (opened_here[fd])
			close(use[fd]);
	errno = fork_error;
	if (spawned.pid == -1)
		fail("fork");
	if (const std::string why = report.failure(spawned.pid, argv.strings[0]); !why.empty()) {
		for (int &fd : spawned.fds)
			close_fd(fd);
		throw std::runtime_error(why);
	}
	if (spawned.fds[0] >= 0)
		fcntl(spawned.fds[0], F_SETFL, O_NONBLOCK);
	return spawned;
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

// One run of the program to its end, given `input`.
Result run_once(std::string_view input, const Options &options)
{
	Spawned child = spawn(options);
	const Clock::time_point deadline = Clock::now() + timeout();
	Result result;
	while (child.fds[0] >= 0 || child.fds[1] >= 0 || child.fds[2] >= 0) {
		if (child.fds[0] >= 0 && input.empty()) {
			close_fd(child.fds[0]);
			continue;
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
			const ssize_t n = write(child.fds[0], input.data(), input.size());
			if (n >= 0)
				input.remove_prefix(static_cast<std::size_t>(n));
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

bool plain_pipe(const Redirect &r)
{
	return r.kind == Stream::pipe && r.room < 0 && !r.non_blocking;
}

// Standard error as a plain pipe that a failure writes its line on: not
// where fstat fails on it, as the program then cannot tell it from the
// input file and writes no line.
bool error_line_shows(const Options &options)
{
	return plain_pipe(options.err) && options.failing_fstat != 2;
}

// Standard output as a pipe that takes the first prompt at once: a plain
// one, or one with room for it; not where fstat fails on it, as the
// program then refuses it before the prompt.
bool prompt_shows(const Options &options)
{
	const Redirect &out = options.out;
	return out.kind == Stream::pipe && out.room != 0 && !out.non_blocking && options.failing_fstat != 1;
}

// What standard output holds before the program starts: the filler of a
// pipe with room, or nothing.
std::size_t held_before_start(const Redirect &out)
{
	return out.kind == Stream::pipe && out.room >= 0 ? filler_before(out.room) : 0;
}

// True where a run shows that the launcher ended without starting the
// program, as Wine may under load: status 1, nothing written. The
// program's first act is a write that cannot fail on a pipe with room for
// it: its first prompt, or an error line if it cannot even begin; and it
// never fails without an error line where one shows. So where it wrote
// nothing on the pipes, past what standard output held before (`held`),
// that cannot be its answer if the prompt shows on standard output, nor
// if standard error is a plain pipe and the run failed. Without a
// launcher, execve shows the start.
bool shows_no_start(bool out_shows, bool err_plain, std::size_t held, const Result &r)
{
	return command().size() > 1 && !r.timed_out && r.signal == 0 && r.out.size() == held &&
	       r.err.empty() && (out_shows || (err_plain && r.exit_code != 0));
}

// What a run that the launcher never started shows.
std::string no_start(const Result &r)
{
	std::string launch;
	for (const std::string &word : command())
		launch += (launch.empty() ? "" : " ") + word;
	return "could not start the program: " + launch + " ended having written nothing, " +
	       (r.signal != 0 ? "killed by signal " + std::to_string(r.signal)
			      : "with exit status " + std::to_string(r.exit_code)) +
	       ", where the program, once started, writes before all else";
}

// The failure of a run that the launcher never started, in any of its
// tries: the harness's, never to be compared as the program's answer.
[[noreturn]] void could_not_start(const Result &r)
{
	throw std::runtime_error(no_start(r));
}

// Says in the test's log that a start failed and is made again: nothing
// of the program's has run, so `what` starts afresh.
void tell_retry(const char *what, int tried, const Result &r)
{
	std::cerr << "harness: " << no_start(r) << "; " << what << " started again, try " << tried + 1
		  << " of " << start_tries << "\n";
}

// Waits until the child writes on `output`, past the `held` bytes that it
// held before, or on `error`, and leaves that unread, or until it has
// closed both: true then, if nothing came. Unread bytes held keep
// `output` readable, so it is asked how much it holds, every millisecond.
bool ended_having_written_nothing(int output, int error, std::size_t held)
{
	const Clock::time_point deadline = Clock::now() + timeout();
	const auto written = [&] {
		int holds = 0;
		if (ioctl(output, FIONREAD, &holds) == -1)
			fail("FIONREAD");
		return static_cast<std::size_t>(holds) > held;
	};
	pollfd fds[2] = {{output, 0, 0}, {error, POLLIN, 0}}; // an end shows on both
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		if (written())
			return false;
		if (Clock::now() >= deadline)
			return false; // the test meets the time-out itself
		const int ready = poll(fds, 2, std::min(poll_wait(deadline), 1));
		if (ready == -1 && errno != EINTR)
			fail("poll");
		if (ready <= 0)
			continue;
		if ((fds[1].revents & POLLIN) != 0 || written())
			return false;
		for (pollfd &fd : fds)
			if (fd.revents != 0)
				fd.fd = -1; // ended, with nothing
	}
	return true;
}

} // namespace

Result run(std::string_view input, const Options &options)
{
	for (int tried = 1;; ++tried) {
		Result result = run_once(input, options);
		if (!shows_no_start(prompt_shows(options), error_line_shows(options),
				    held_before_start(options.out), result))
			return result;
		if (tried == start_tries)
			could_not_start(result);
		tell_retry("the run", tried, result);
	}
}

Session::Session(int pid, int input, int output, int error, bool out_shows, bool err_plain, std::size_t held)
	: pid_(pid), input_(input), output_(output), error_(error), out_shows_(out_shows),
	  err_plain_(err_plain), held_(held)
{}

Session::Session(Session &&other) noexcept
	: pid_(std::exchange(other.pid_, -1)), input_(std::exchange(other.input_, -1)),
	  output_(std::exchange(other.output_, -1)), error_(std::exchange(other.error_, -1)),
	  seen_(std::move(other.seen_)), out_shows_(other.out_shows_), err_plain_(other.err_plain_),
	  held_(other.held_)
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
	for (int tried = 1;; ++tried) {
		Spawned child = spawn(options);
		if (child.fds[0] >= 0)
			fcntl(child.fds[0], F_SETFL, fcntl(child.fds[0], F_GETFL) & ~O_NONBLOCK);
		Session session(child.pid, child.fds[0], child.fds[1], child.fds[2], prompt_shows(options),
				error_line_shows(options), held_before_start(options.out));
		// On a pipe with room for it the first prompt comes at once: until
		// it has, a launcher that never started the program could pass
		// for a program that has not yet written. Where it shows here,
		// before the test has said anything, the session starts afresh;
		// where it shows only at the end, it cannot.
		if (command().size() <= 1 || !session.out_shows_ ||
		    !ended_having_written_nothing(child.fds[1], child.fds[2], session.held_))
			return session;
		const Result result = session.collect();
		if (tried == start_tries)
			could_not_start(result);
		tell_retry("the session", tried, result);
	}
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
	CallFilter no_filter({});
	Report report;
	const int pid = fork();
	if (pid == 0) {
		// The child leads a new session whose controlling terminal this is.
		if (setsid() == -1 || ioctl(terminal, TIOCSCTTY, 0) == -1)
			give_up(report.ends[1], Step::terminal);
		const int use[3] = {terminal, terminal, terminal};
		const bool keep[3] = {false, false, false};
		close(master);
		exec_child(report.ends[1], use, keep, argv, env, {}, no_filter);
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
	return {pid, master, master, -1, false, false, 0};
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

void Session::stop_and_continue()
{
	wait_for_state(pid_, 'S');
	kill(pid_, SIGSTOP);
	wait_for_state(pid_, 'T');
	kill(pid_, SIGCONT);
}

namespace {

// Returns once `waits` tells that child `pid` sleeps in its call on
// `descriptor`; fails the test on a timeout first, saying that it waited
// for the child `to` do so.
void wait_until_in(int pid, bool (*waits)(long, int), int descriptor, const char *to)
{
	const Clock::time_point deadline = Clock::now() + timeout();
	while (!waits(pid, descriptor)) {
		if (Clock::now() >= deadline)
			throw std::runtime_error(std::string("timed out waiting for the child to ") + to);
		poll(nullptr, 0, 1);
	}
}

} // namespace

void Session::wait_until_reading()
{
	wait_until_in(pid_, waits_reading, 0, "read its input");
}

void Session::wait_until_writing()
{
	wait_until_in(pid_, waits_writing, 1, "write its output");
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
	Result result = collect();
	if (shows_no_start(out_shows_, err_plain_, held_, result))
		could_not_start(result);
	return result;
}

Result Session::collect()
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

} // namespace child
