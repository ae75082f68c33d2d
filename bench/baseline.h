/* The least a program can do to turn a relief into a bitmap: the calls it cannot do without,
 * one after the other, with the raw preview written in place of the mapped pixels. The
 * benchmarks measure the conversion against it. Plain C, so that a program made of it loads no
 * library but the C library. */
#ifndef OMBRIX_BENCH_BASELINE_H
#define OMBRIX_BENCH_BASELINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* open, fstat, open (exclusive), pread, close, write, close, rename: eight calls. Aborts with a
 * message on any failure. */
void BaselineConvert(const char* relief_path, const char* bitmap_path);

#ifdef __cplusplus
}
#endif

#endif
