// The cheapest dialogue through the standard library's own streams: two
// prompts, two reads through >>, the result, and nothing more. CMake
// builds it as the bench-floor target, compiled and linked as the program
// in the same build is, so that the two differ in their source.
#include <iostream>

int main()
{
	int first = 0;
	int second = 0;
	std::cout << "Enterfirst number : ";
	std::cin >> first;
	std::cout << "Enter second number : ";
	std::cin >> second;
	std::cout << first << '-' << second << '=' << first - second;
}
