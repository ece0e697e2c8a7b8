#include "driver/report.h"

int main() { return runBenchmark(stdin, stdout, stderr, "ZAVRIX.txt"); }
