// The floor of the whole-process comparison (bench/compare.sh): a C++
// program that does nothing, built with the same compiler, flags and link
// options as the generated tools. What it costs is the cost of starting and
// ending any such process on the machine.
int main() { return 0; }
