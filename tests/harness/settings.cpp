/*
 * Turns environment variables, or the values built in for them, into what the harness asks: the
 * command to run, the words of what is lacking, the time-out, the line end. Nothing is cached:
 * each call reads the environment again, so a Setting made in a test acts on the very next call
 * and stops acting when it ends. How a program is linked comes instead from the headers of its
 * file.
 */
#include "settings.hpp"

#include "internal.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#if __has_include(<elf.h>)
#include <elf.h>
#endif

namespace child {

// A variable that is set but empty still wins over the built-in value, so a caller can be given an
// empty string even where a default exists.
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
	// Splits at white space alone, with no quoting: "qemu -L /x" gives three words. The program is
	// added whole below, so its path may hold spaces.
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
	// Goes on after a match, so that a misspelt word later in the list still throws.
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
	// Copied before setenv, which may invalidate the pointer that getenv gave.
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

#if __has_include(<elf.h>)
namespace {

// PT_INTERP among the program headers of an ELF file of this class.
template <class Header, class ProgramHeader>
Linked by_program_headers(std::ifstream &file, const std::string &program)
{
	Header header{};
	file.seekg(0);
	if (!file.read(reinterpret_cast<char *>(&header), sizeof header))
		throw std::runtime_error(program + ": its ELF header is cut short");
	for (unsigned i = 0; i < header.e_phnum; ++i) {
		ProgramHeader entry{};
		// Steps by the entry size that the file states: with e_phoff 64 and e_phentsize 56, entry
		// 2 is at 176.
		file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
		if (!file.read(reinterpret_cast<char *>(&entry), sizeof entry))
			throw std::runtime_error(program + ": its program headers are cut short");
		if (entry.p_type == PT_INTERP)
			return Linked::dynamic;
	}
	return Linked::statically;
}

} // namespace

Linked how_linked(const std::string &program)
{
	std::ifstream file(program, std::ios::binary);
	if (!file)
		throw std::runtime_error("cannot open " + program);
	unsigned char ident[EI_NIDENT] = {};
	file.read(reinterpret_cast<char *>(ident), sizeof ident);
	// The headers are read straight into structs, so their numbers make sense only in this
	// machine's own byte order.
	const int own_order = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
	// A file shorter than the identification bytes fails the read and is unknown too, not an
	// error.
	if (!file || std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != own_order)
		return Linked::unknown;
	if (ident[EI_CLASS] == ELFCLASS64)
		return by_program_headers<Elf64_Ehdr, Elf64_Phdr>(file, program);
	if (ident[EI_CLASS] == ELFCLASS32)
		return by_program_headers<Elf32_Ehdr, Elf32_Phdr>(file, program);
	return Linked::unknown;
}
#else
// A system with no ELF files, as macOS.
Linked how_linked(const std::string & /*unused*/)
{
	return Linked::unknown;
}
#endif

} // namespace child
