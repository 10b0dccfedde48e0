// The cheapest dialogue built the way subtract's release is: two prompts,
// two reads through >>, the result, and nothing more. bench/run builds it
// -O2, linked -static-pie with packed relative relocations, as the floor
// of subtract's start-up.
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
