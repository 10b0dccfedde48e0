/* The dialogue with nothing but system calls, no C library: what no
   program with one can reach. x86-64 Linux only; bench/run builds it
   cc -O2 -ffreestanding -fno-stack-protector -nostdlib -static. It reads
   well-formed numbers only, which is all the benchmark gives it. */

enum { READ = 0, WRITE = 1, EXIT = 60 };

static long system_call(long number, long first, long second, long third)
{
	long result;
	__asm__ volatile("syscall"
			 : "=a"(result)
			 : "a"(number), "D"(first), "S"(second), "d"(third)
			 : "rcx", "r11", "memory");
	return result;
}

static void put(const char *text, long size)
{
	system_call(WRITE, 1, (long)text, size);
}

static char input[4096];
static long got, taken;

/* The next byte of standard input, left there; -1 at its end. */
static int peek(void)
{
	if (taken == got) {
		got = system_call(READ, 0, (long)input, sizeof input);
		taken = 0;
		if (got <= 0)
			return -1;
	}
	return input[taken];
}

static long read_number(void)
{
	int c;
	while ((c = peek()) == ' ' || (c >= '\t' && c <= '\r'))
		++taken;
	const int negative = c == '-';
	if (c == '-' || c == '+')
		++taken;
	long value = 0;
	for (; (c = peek()) >= '0' && c <= '9'; ++taken)
		value = value * 10 + (c - '0');
	return negative ? -value : value;
}

/* Writes the digits of value so that they end at end; returns where they
   start. */
static char *decimal(char *end, long value)
{
	unsigned long magnitude = value < 0 ? -(unsigned long)value : (unsigned long)value;
	do {
		*--end = (char)('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude != 0);
	if (value < 0)
		*--end = '-';
	return end;
}

/* The kernel starts a program with the stack aligned to 16 bytes, where a
   function expects it 8 bytes past that. */
__attribute__((force_align_arg_pointer, noreturn)) void _start(void)
{
	put("Enterfirst number : ", 20);
	const long first = read_number();
	put("Enter second number : ", 22);
	const long second = read_number();
	char line[64];
	char *const end = line + sizeof line;
	char *start = decimal(end, first - second);
	*--start = '=';
	start = decimal(start, second);
	*--start = '-';
	start = decimal(start, first);
	put(start, end - start);
	system_call(EXIT, 0, 0, 0);
	__builtin_unreachable();
}
