/* The floor of every program with a C library: bench/run builds it
   cc -O2 -fPIE -static-pie and times a dialogue against its start-up. */
int main(void)
{
	return 0;
}
