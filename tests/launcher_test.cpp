// A launcher that ends without having started the program, as Wine under
// load may, writing nothing: the run is made again, once, and is never
// taken for the program's answer; twice is the harness's failure.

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

TEST(Launcher, StartedAtOnceIsRunOnce)
{
	const FailingLauncher launcher(0);
	expect::outcome(child::run(dialogue), answer("7-3=4"));
	EXPECT_EQ(launcher.starts(), 1);
}

TEST(Launcher, FailingOnceIsRunAgain)
{
	const FailingLauncher launcher(1);
	expect::outcome(child::run(dialogue), answer("7-3=4"));
	EXPECT_EQ(launcher.starts(), 2);
}

TEST(Launcher, FailingOnceIsStartedAgainForASession)
{
	const FailingLauncher launcher(1);
	child::Session s = child::Session::over_pipes();
	EXPECT_EQ(launcher.starts(), 2);
	s.send(dialogue);
	s.close_input();
	expect::outcome(s.finish(), answer("7-3=4"));
}

TEST(Launcher, FailingTwiceCouldNotStart)
{
	for (const bool session : {false, true}) {
		SCOPED_TRACE(session ? "a session" : "a run");
		const FailingLauncher launcher(2);
		try {
			if (session)
				child::Session::over_pipes();
			else
				child::run(dialogue);
			ADD_FAILURE() << "a launcher that failed twice passed for the program";
		} catch (const std::runtime_error &e) {
			EXPECT_TRUE(std::string(e.what()).starts_with("could not start the program, twice: "))
				<< e.what();
		}
		EXPECT_EQ(launcher.starts(), 2);
	}
}

// With standard output full and standard error closed, nothing written
// is the program's answer, as it is the launcher's: taken as it is.
TEST(Launcher, NothingWrittenWhereNothingCanBeIsNotRunAgain)
{
	TEST_NEEDS(descriptors);
	const FailingLauncher launcher(0);
	child::Options options;
	options.out = {child::Stream::file, "/dev/full"};
	options.err = {child::Stream::closed, ""};
	expect::outcome(child::run(dialogue, options), {"", "", 1});
	EXPECT_EQ(launcher.starts(), 1);
}

} // namespace
