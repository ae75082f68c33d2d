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
 * message on any failure. Threads may call it at once, each for other files. */
void BaselineConvert(const char* relief_path, const char* bitmap_path);

/* The same plus the calls that no conversion keeping what an old bitmap carries can skip: the
 * stat of the bitmap's path, and where the bitmap exists, one probe of its extended attributes.
 * Nine calls for a new bitmap, ten over an existing one: the floor a conversion is measured
 * against. */
void BaselineConvertWithProbes(const char* relief_path, const char* bitmap_path);

#ifdef __cplusplus
}
#endif

#endif
