#include "driver/matrix.h"

int main() {
  assignTables();
  static int32_t results[24];
  runMatrix(results, stdout, nullptr);
  writeCheckTable(results, stdout, nullptr);
  return 0;
}
