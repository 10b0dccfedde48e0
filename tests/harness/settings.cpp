#include "settings.hpp"

#include "internal.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace child {

std::string setting(const char *name, const char *built_in)
{
	const char *value = std::getenv(name);
	return value != nullptr ? value : built_in;
}

std::string temporary_folder()
{
	const char *folder = std::getenv("TMPDIR");
	return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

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
	const auto known = [](std::string_view word) {
		return std::ranges::any_of(lack_words,
					   [word](const Lack &lack) { return lack.word == word; });
	};
	if (!known(what))
		throw std::logic_error("a test asks whether SUBTRACT_TEST_LACKS names " + std::string(what) +
				       ", which is none of its words (tests/harness/settings.hpp)");
	bool named = false;
	std::istringstream words(setting("SUBTRACT_TEST_LACKS", SUBTRACT_TEST_LACKS));
	for (std::string word; words >> word;) {
		if (!known(word))
			throw std::runtime_error("SUBTRACT_TEST_LACKS names " + word +
						 ", which is none of its words (tests/harness/settings.hpp)");
		named = named || word == what;
	}
	return named;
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

std::chrono::milliseconds timeout()
{
	const std::string seconds = setting("SUBTRACT_TEST_TIMEOUT", SUBTRACT_TEST_TIMEOUT);
	return std::chrono::seconds(seconds.empty() ? 20 : std::stoi(seconds));
}

Setting::Setting(std::string name, const std::string &value) : name_(std::move(name))
{
	if (const char *set = std::getenv(name_.c_str()))
		before_ = set;
	if (setenv(name_.c_str(), value.c_str(), 1) == -1)
		fail("setenv " + name_);
}

Setting::~Setting()
{
	if (before_)
		setenv(name_.c_str(), before_->c_str(), 1);
	else
		unsetenv(name_.c_str());
}

} // namespace child
