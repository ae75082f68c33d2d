/* ombrix-baseline RELIEF...: BaselineConvert on each relief, the bitmap path made the way the
 * conversion makes it (the last three bytes replaced by "bmp"). For timing whole processes
 * against ombrix-convert. */
#include <stdio.h>
#include <string.h>

#include "bench/baseline.h"

int main(int argc, char** argv) {
  char bitmap[4096];
  for (int i = 1; i < argc; ++i) {
    const size_t length = strlen(argv[i]);
    if (length < 3 || length >= sizeof bitmap) return 2;
    memcpy(bitmap, argv[i], length - 3);
    memcpy(bitmap + length - 3, "bmp", 4);
    BaselineConvert(argv[i], bitmap);
  }
  return 0;
}
