/* The least a program can do to turn a relief into a bitmap: the calls it cannot do without,
 * one after the other, with the raw preview written in place of the mapped pixels: the floor that
 * the benchmarks measure the conversion against. Plain C, so that a program made of it loads no
 * library but the C library. */
#ifndef OMBRIX_BENCH_BASELINE_H
#define OMBRIX_BENCH_BASELINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* open, fstat, open (exclusive), pread, close, write, close, rename: eight calls. Aborts with a
 * message on any failure. Threads may call it at once, each for other files. */
void BaselineConvert(const char* relief_path, const char* bitmap_path);

#ifdef __cplusplus
}
#endif

#endif
