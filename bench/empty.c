/* The floor of every program with a C library: bench/run builds it as each
   build of the program is linked, a static PIE or a dynamic PIE, both with
   RELRO and BIND_NOW, and times a dialogue against its start-up. */
int main(void)
{
	return 0;
}
