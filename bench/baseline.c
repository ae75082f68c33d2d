#include "bench/baseline.h"

#include <fcntl.h>
#include <stdatomic.h>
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

/* A temporary name as long as the conversion's own, in the bitmap's folder, that no other
 * thread of this process makes: the first five digits tell the thread, the last five count. */
static void TemporaryName(const char* bitmap_path, char* temporary, size_t size) {
  static unsigned process = 0; /* asked once: getpid is a call of its own each time */
  static atomic_uint threads_seen = 0;
  static _Thread_local unsigned thread = 0;
  static _Thread_local unsigned counter = 0;
  if (thread == 0) thread = atomic_fetch_add(&threads_seen, 1) + 1;
  if (process == 0) process = (unsigned)getpid() % 10000;
  const char* slash = strrchr(bitmap_path, '/');
  const int folder_length = slash ? (int)(slash - bitmap_path + 1) : 0;
  snprintf(temporary, size, "%.*s.ombrix-%05u%05u.tmp", folder_length, bitmap_path,
           (process * 8 + thread) % 100000, ++counter % 100000);
}

/* Puts `value` at `at` as `size` bytes, little-endian. */
static void Put(unsigned char* at, unsigned value, int size) {
  for (int i = 0; i < size; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* The header and grey palette every bitmap starts with, made once per thread, so that the
 * conversion takes the floor's bitmaps for its own and replaces them. */
static void MakeHeadOnce(unsigned char* bytes, int* made) {
  if (*made) return;
  *made = 1;
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put(bytes + 2, kBitmapFileSize, 4);
  Put(bytes + 10, kPixelOffset, 4);
  Put(bytes + 14, 40, 4);
  Put(bytes + 18, 120, 4);
  Put(bytes + 22, 120, 4);
  Put(bytes + 26, 1, 2);
  Put(bytes + 28, 8, 2);
  Put(bytes + 34, kPreviewSize, 4);
  Put(bytes + 38, 3780, 4);
  Put(bytes + 42, 3780, 4);
  Put(bytes + 46, 256, 4);
  for (unsigned k = 0; k < 256; ++k) Put(bytes + 54 + 4 * k, k * 0x010101u, 4);
}

void BaselineConvert(const char* relief_path, const char* bitmap_path) {
  static _Thread_local unsigned char bitmap_bytes[kBitmapFileSize];
  static _Thread_local int head_made = 0;
  MakeHeadOnce(bitmap_bytes, &head_made);

  const int relief = open(relief_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (relief < 0) Fail("open", relief_path);
  struct stat relief_status;
  if (fstat(relief, &relief_status) != 0) Fail("fstat", relief_path);

  char temporary[4096];
  TemporaryName(bitmap_path, temporary, sizeof temporary);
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
