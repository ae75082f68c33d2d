#include "bench/baseline.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
  kPreviewSize = 120 * 120,
  kPreviewOffsetFromEnd = 14404,
  kPixelOffset = 1078,
  kBitmapFileSize = kPixelOffset + kPreviewSize
};

static void Fail(const char* what, const char* path) {
  fprintf(stderr, "baseline: %s %s: ", what, path);
  perror(NULL);
  abort();
}

void BaselineConvert(const char* relief_path, const char* bitmap_path) {
  static unsigned counter = 0;
  static unsigned process = 0; /* asked once: getpid is a call of its own each time */
  if (process == 0) process = (unsigned)getpid() % 100000;
  /* Header and palette are not worth making here: their bytes are all the same size costs. */
  static unsigned char bitmap_bytes[kBitmapFileSize];

  const int relief = open(relief_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (relief < 0) Fail("open", relief_path);
  struct stat relief_status;
  if (fstat(relief, &relief_status) != 0) Fail("fstat", relief_path);

  /* A name as long as the conversion's own temporary names, in the bitmap's folder. */
  char temporary[4096];
  const char* slash = strrchr(bitmap_path, '/');
  const int folder_length = slash ? (int)(slash - bitmap_path + 1) : 0;
  snprintf(temporary, sizeof temporary, "%.*s.ombrix-%05u%05u.tmp", folder_length, bitmap_path,
           process, ++counter % 100000);
  const int bitmap = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (bitmap < 0) Fail("open", temporary);

  if (pread(relief, bitmap_bytes + kPixelOffset, kPreviewSize,
            relief_status.st_size - kPreviewOffsetFromEnd) != kPreviewSize)
    Fail("pread", relief_path);
  if (close(relief) != 0) Fail("close", relief_path);
  if (write(bitmap, bitmap_bytes, kBitmapFileSize) != kBitmapFileSize) Fail("write", temporary);
  if (close(bitmap) != 0) Fail("close", temporary);
  if (rename(temporary, bitmap_path) != 0) Fail("rename", bitmap_path);
}
