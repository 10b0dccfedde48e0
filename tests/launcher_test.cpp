// A launcher that ends without having started the program, as Wine under
// load may, with status 1 and nothing written: wherever the program would
// have written where the test reads, that is the harness's failure, never
// taken for the program's answer. The harness starts such a run again, a
// bounded number of times, and nothing else: a run that the program
// answered is never made again.

#include "expect.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using expect::answer;
using expect::first_prompt;

// While this lives, the program is started through a script whose first
// `failing` starts end at once with status 1, having written nothing, and
// whose later ones start it as the launcher of this run would. It counts
// its starts.
class FailingLauncher {
public:
	explicit FailingLauncher(int failing)
		: folder_(std::filesystem::temp_directory_path() /
			  ("subtract-launcher-" + std::to_string(std::random_device{}()))),
		  script_(make(folder_, failing)), launcher_("SUBTRACT_LAUNCHER", script_.string())
	{}
	FailingLauncher(const FailingLauncher &) = delete;
	FailingLauncher &operator=(const FailingLauncher &) = delete;
	~FailingLauncher() { std::filesystem::remove_all(folder_); }

	[[nodiscard]] int starts() const
	{
		std::ifstream counted(folder_ / "starts");
		int lines = 0;
		for (std::string line; std::getline(counted, line);)
			++lines;
		return lines;
	}

	// A path in a folder of its own, gone with it.
	[[nodiscard]] std::string path(const char *name) const { return (folder_ / name).string(); }

private:
	std::filesystem::path folder_;
	std::filesystem::path script_;
	child::Setting launcher_;

	static std::filesystem::path make(const std::filesystem::path &folder, int failing)
	{
		std::filesystem::create_directory(folder);
		std::filesystem::path script = folder / "launch";
		const std::vector<std::string> words = child::command();
		const std::string starts = (folder / "starts").string();
		std::ofstream text(script);
		text << "#!/bin/sh\necho >>'" << starts << "'\n"
		     << "[ \"$(wc -l <'" << starts << "')\" -gt " << failing << " ] || exit 1\nexec";
		for (std::size_t i = 0; i + 1 < words.size(); ++i) // all but the program
			text << " '" << words[i] << "'";
		text << " \"$@\"\n";
		text.close();
		std::filesystem::permissions(script, std::filesystem::perms::owner_all);
		return script;
	}
};

const std::string dialogue = "7\n3\n";

bool could_not_start(const std::runtime_error &e)
{
	return std::string(e.what()).starts_with("could not start the program: ");
}

TEST(Launcher, StartedIsTheProgramsAnswer)
{
	const FailingLauncher launcher(0);
	expect::outcome(child::run(dialogue), answer("7-3=4"));
	EXPECT_EQ(launcher.starts(), 1);
}

// Where standard output is a pipe that the program writes on before all
// else, plain or with room for the first prompt, or standard error a plain
// pipe that it writes on before it fails, whatever the other is.
struct Arrangement {
	const char *name;
	child::Redirect out, err;
};

const child::Redirect pipe{child::Stream::pipe, ""};
// Full but for the first prompt: only its arrival shows the start.
const child::Redirect pipe_with_room{child::Stream::pipe, "", -1,
				     static_cast<long long>(first_prompt.size())};
const child::Redirect closed{child::Stream::closed, ""};
const child::Redirect file{child::Stream::file, ""}; // a path of the launcher's

class NotStarted : public testing::TestWithParam<Arrangement> {};

// A launcher that never starts the program, however often tried: a run is
// tried start_tries times; a session as often where standard output is a
// pipe, which shows the start at once, and once where only its end shows
// it, as the test has talked to it by then.
TEST_P(NotStarted, CouldNotStart)
{
	const Arrangement &a = GetParam();
	for (const bool session : {false, true}) {
		SCOPED_TRACE(session ? "a session" : "a run");
		const FailingLauncher launcher(child::start_tries);
		child::Options options;
		options.out = a.out;
		options.err = a.err;
		for (child::Redirect *r : {&options.out, &options.err})
			if (r->kind == child::Stream::file)
				r->path = launcher.path("output");
		try {
			if (session) {
				child::Session s = child::Session::start(options);
				s.close_input();
				s.finish();
			} else {
				child::run(dialogue, options);
			}
			ADD_FAILURE() << "a launcher that did not start the program passed for it";
		} catch (const std::runtime_error &e) {
			EXPECT_TRUE(could_not_start(e)) << e.what();
		}
		const bool shown_at_start = !session || a.out.kind == child::Stream::pipe;
		EXPECT_EQ(launcher.starts(), shown_at_start ? child::start_tries : 1);
	}
}

const Arrangement not_started[] = {
	{"both_pipes", pipe, pipe},
	{"output_a_pipe_error_a_file", pipe, file},
	{"output_a_pipe_error_closed", pipe, closed},
	{"output_a_pipe_with_room_error_a_pipe", pipe_with_room, pipe},
	{"output_a_pipe_with_room_error_closed", pipe_with_room, closed},
	{"output_a_file_error_a_pipe", file, pipe},
	{"output_closed_error_a_pipe", closed, pipe},
};

INSTANTIATE_TEST_SUITE_P(Table, NotStarted, testing::ValuesIn(not_started), expect::case_name<Arrangement>);

// The ways a test has the program answer: a run; a session over pipes;
// and one whose standard output has room for the prompts only, so that
// the program waits in its last write until the session reads at its end.
enum class Way { run, session, session_with_room };
const Way ways[] = {Way::run, Way::session, Way::session_with_room};

std::string name(Way way)
{
	return way == Way::run ? "a run" : way == Way::session ? "a session" : "a session with room";
}

child::Result answer_to(const std::string &input, Way way)
{
	if (way == Way::run)
		return child::run(input);
	child::Options options;
	if (way == Way::session_with_room)
		options.out.room = static_cast<long long>(expect::prompts.size());
	child::Session s = child::Session::start(options);
	s.send(input);
	return expect::after_filler(s.finish());
}

// A start that fails, then one that works: the answer is the program's,
// from its one start.
TEST(Launcher, FailedStartsAreTriedAgain)
{
	for (const Way way : ways) {
		SCOPED_TRACE(name(way));
		const FailingLauncher launcher(child::start_tries - 1);
		expect::outcome(answer_to(dialogue, way), answer("7-3=4"));
		EXPECT_EQ(launcher.starts(), child::start_tries);
	}
}

// An answer of the program's, with a failure, is never asked again.
TEST(Launcher, FailureOfTheProgramIsNotTriedAgain)
{
	for (const Way way : ways) {
		SCOPED_TRACE(name(way));
		const FailingLauncher launcher(0);
		expect::outcome(answer_to("x\n", way),
				expect::failure(first_prompt, "first number: expected an integer"));
		EXPECT_EQ(launcher.starts(), 1);
	}
}

// With standard output full and standard error closed, nothing written
// is the program's answer, as it is the launcher's: taken as it is.
TEST(Launcher, NothingWrittenWhereNothingCanBeIsTheProgramsAnswer)
{
	TEST_NEEDS(descriptors);
	const FailingLauncher launcher(0);
	child::Options options;
	options.out = {child::Stream::file, "/dev/full"};
	options.err = closed;
	expect::outcome(child::run(dialogue, options), {"", "", 1});
	EXPECT_EQ(launcher.starts(), 1);
}

// Nor is a failure with no line on a standard error that the program
// cannot tell from the input file, as where fstat fails on it: the
// prompt went to the file, and the run is the program's.
TEST(Launcher, NoLineWhereStandardErrorIsUnknownIsTheProgramsAnswer)
{
	TEST_NEEDS(descriptors, seek_filter);
	const FailingLauncher launcher(0);
	child::Options options;
	options.out = {child::Stream::file, launcher.path("output")};
	options.failing_fstat = 2;
	expect::outcome(child::run("x\n", options), {"", "", 1});
	EXPECT_EQ(launcher.starts(), 1);
}

// Nor is a refusal of a standard output whose identity the system will
// not tell, where fstat fails on it: the program refuses it before its
// first prompt, and its line goes to a closed standard error.
TEST(Launcher, RefusalBeforeThePromptIsTheProgramsAnswer)
{
	TEST_NEEDS(descriptors, seek_filter);
	const FailingLauncher launcher(0);
	child::Options options;
	options.err = closed;
	options.failing_fstat = 1;
	expect::outcome(child::run(dialogue, options), {"", "", 1});
	EXPECT_EQ(launcher.starts(), 1);
}

// What the launcher cannot carry is said in words of a fixed list: a
// misspelt one fails every test that asks, rather than meaning nothing.
TEST(LauncherLacks, AWordOutsideTheListFails)
{
	const child::Setting misspelt("SUBTRACT_TEST_LACKS", "terminal adress-limit");
	EXPECT_THROW(child::lacks("terminal"), std::runtime_error);
	const child::Setting spelt("SUBTRACT_TEST_LACKS", "terminal address-limit");
	EXPECT_TRUE(child::lacks("address-limit"));
	EXPECT_FALSE(child::lacks("signals"));
}

} // namespace
