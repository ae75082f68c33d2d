/* latency_fs BACKING MOUNTPOINT MICROSECONDS: shows the folder BACKING at MOUNTPOINT through FUSE,
 * and makes every request wait MICROSECONDS before it is answered, as a file share across a
 * network would. Requests are answered by several threads at once, as a share's server does, so
 * that waits overlap when a program has several files in hand. Runs until unmounted
 * (fusermount3 -u MOUNTPOINT). Only what converting reliefs needs is passed through. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int backing = -1; /* the folder shown, opened once */
static long delay_us = 0;

static void Wait(void) {
  struct timespec delay = {delay_us / 1000000, (delay_us % 1000000) * 1000};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

/* A path of the mount as a path relative to the backing folder. */
static const char* Relative(const char* path) {
  return path[1] == '\0' ? "." : path + 1;
}

static int Result(int value) {
  return value < 0 ? -errno : value;
}

static void* Init(struct fuse_conn_info* connection, struct fuse_config* config) {
  (void)connection;
  config->use_ino = 1;
  return NULL;
}

static int GetAttr(const char* path, struct stat* status, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(fstat((int)file->fh, status));
  return Result(fstatat(backing, Relative(path), status, AT_SYMLINK_NOFOLLOW));
}

static int Access(const char* path, int mode) {
  Wait();
  return Result(faccessat(backing, Relative(path), mode, AT_EACCESS));
}

static int Open(const char* path, struct fuse_file_info* file) {
  Wait();
  const int fd = openat(backing, Relative(path), file->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* file) {
  Wait();
  const int fd = openat(backing, Relative(path), file->flags, mode);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* file) {
  (void)path;
  Wait();
  return Result((int)pread((int)file->fh, buffer, size, offset));
}

static int Write(const char* path, const char* buffer, size_t size, off_t offset,
                 struct fuse_file_info* file) {
  (void)path;
  Wait();
  return Result((int)pwrite((int)file->fh, buffer, size, offset));
}

static int Flush(const char* path, struct fuse_file_info* file) {
  (void)path;
  (void)file;
  Wait();
  return 0;
}

static int Release(const char* path, struct fuse_file_info* file) {
  (void)path;
  close((int)file->fh);
  return 0;
}

static int Rename(const char* from, const char* to, unsigned int flags) {
  Wait();
  return Result(renameat2(backing, Relative(from), backing, Relative(to), flags));
}

static int Unlink(const char* path) {
  Wait();
  return Result(unlinkat(backing, Relative(path), 0));
}

static int MakeFolder(const char* path, mode_t mode) {
  Wait();
  return Result(mkdirat(backing, Relative(path), mode));
}

static int RemoveFolder(const char* path) {
  Wait();
  return Result(unlinkat(backing, Relative(path), AT_REMOVEDIR));
}

static int ChangeMode(const char* path, mode_t mode, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(fchmod((int)file->fh, mode));
  return Result(fchmodat(backing, Relative(path), mode, 0));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(ftruncate((int)file->fh, size));
  const int fd = openat(backing, Relative(path), O_WRONLY);
  if (fd < 0) return -errno;
  const int result = Result(ftruncate(fd, size));
  close(fd);
  return result;
}

static int SetTimes(const char* path, const struct timespec times[2], struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return Result(futimens((int)file->fh, times));
  return Result(utimensat(backing, Relative(path), times, AT_SYMLINK_NOFOLLOW));
}

static int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* file, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)file;
  (void)flags;
  Wait();
  const int fd = openat(backing, Relative(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  DIR* folder = fdopendir(fd);
  if (folder == NULL) {
    close(fd);
    return -errno;
  }
  for (struct dirent* entry; (entry = readdir(folder)) != NULL;) {
    if (fill(buffer, entry->d_name, NULL, 0, 0)) break;
  }
  closedir(folder);
  return 0;
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .access = Access,
    .open = Open,
    .create = Create,
    .read = Read,
    .write = Write,
    .flush = Flush,
    .release = Release,
    .rename = Rename,
    .unlink = Unlink,
    .mkdir = MakeFolder,
    .rmdir = RemoveFolder,
    .chmod = ChangeMode,
    .truncate = Truncate,
    .utimens = SetTimes,
    .readdir = ReadFolder,
};

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "Usage: latency_fs BACKING MOUNTPOINT MICROSECONDS\n");
    return 2;
  }
  backing = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (backing < 0) {
    perror(argv[1]);
    return 1;
  }
  delay_us = atol(argv[3]);
  /* Ends with the program that started it, and is unmounted however it ends. */
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  /* In the foreground, so that whoever started it can wait for it; many threads. */
  char* fuse_argv[] = {argv[0], argv[2], "-f", "-o", "default_permissions,auto_unmount", NULL};
  return fuse_main(5, fuse_argv, &kOperations, NULL);
}
