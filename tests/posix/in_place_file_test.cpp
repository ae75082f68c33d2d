// Filling an empty file that someone else holds open: what such a holder reads back, and that
// every failure leaves the file empty rather than half written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_status.h"
#include "platform/in_out_error.h"
#include "platform/in_place_file_posix.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

// The file as seen through a descriptor opened before it was filled, the way a thumbnail
// service keeps its own.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    EXPECT_GE(fd_, 0) << path;
  }
  ~HeldFile() { ::close(fd_); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  Bytes Content() const {
    Bytes content(4096);
    const ssize_t count = ::pread(fd_, content.data(), content.size(), 0);
    content.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
    return content;
  }
  ino_t Inode() const {
    struct stat status;
    return ::fstat(fd_, &status) == 0 ? status.st_ino : 0;
  }

 private:
  int fd_;
};

ino_t InodeOf(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class InPlaceFileTest : public testing::Test {
 protected:
  void TearDown() override { file_faults::Clear(); }

  test::ScratchFolder folder_;
  const std::string path_ = folder_ / "out.png";
  const Bytes content_ = Bytes{0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5};
};

TEST_F(InPlaceFileTest, FillsTheFileThatIsHeldOpen) {
  test::WriteFile(path_, {});
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  ASSERT_EQ(InPlaceFile::Look(path_), InPlaceFile::Found::EmptyFile);
  const HeldFile held(path_);
  {
    InPlaceFile file(path_);
    EXPECT_EQ(file.Identity(), StatusOf(path_)->identity);
    // Written in two parts, to show that the second does not start over.
    file.Write(std::span(content_).first(4));
    file.Write(std::span(content_).subspan(4));
    file.Commit();
  }
  EXPECT_EQ(held.Content(), content_);
  EXPECT_EQ(held.Inode(), InodeOf(path_));
  EXPECT_EQ(StatusOf(path_)->permissions, 0600u);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"out.png"});
}

// Whatever step fails, the holder finds the file empty again, still the same file, and nothing
// else appeared beside it.
TEST_F(InPlaceFileTest, AnyFailureLeavesTheFileEmpty) {
  struct Case {
    const char* name;
    FileStep step;
    int error;  // 0: the write moves nothing
    int occurrence;
    const char* message;
    bool commit;  // false: dropped after writing, as when the caller fails in between
  } const cases[] = {
      {"open refused", FileStep::Open, EACCES, 1, "File access denied", true},
      {"size not known", FileStep::Size, EIO, 1, "I/O error 1005", true},
      {"first write, no space", FileStep::Write, ENOSPC, 1, "Disk full", true},
      {"second write moves nothing", FileStep::Write, 0, 2, "Disk full", true},
      {"second write, I/O error", FileStep::Write, EIO, 2, "I/O error 1005", true},
      {"close loses the data", FileStep::Close, EDQUOT, 1, "Disk full", true},
      {"dropped before commit", FileStep::Rename, 0, 1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(path_, {});
    const ino_t inode = InodeOf(path_);
    const HeldFile held(path_);
    file_faults::FailStep(c.step, c.error, c.occurrence);
    try {
      InPlaceFile file(path_);
      file.Write(std::span(content_).first(4));
      file.Write(std::span(content_).subspan(4));
      if (c.commit) file.Commit();
      if (c.message != nullptr) ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    file_faults::Clear();
    EXPECT_EQ(held.Content(), Bytes{});
    EXPECT_EQ(InodeOf(path_), inode);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"out.png"});
  }
}

// What is no empty regular file by the time it is opened is refused untouched: the check goes
// through the open file, so a file that grew or was swapped after Look is never written.
TEST_F(InPlaceFileTest, RefusesAnythingButAnEmptyRegularFileUntouched) {
  using Make = std::function<void()>;
  const std::string other = folder_ / "other";
  struct Case {
    const char* name;
    Make make;
    InPlaceFile::Found found;
    int code;  // 0: opened and filled
  } const cases[] = {
      {"missing", [] {}, InPlaceFile::Found::Nothing, kFileNotFound},
      {"empty file", [&] { test::WriteFile(path_, {}); }, InPlaceFile::Found::EmptyFile, 0},
      {"file with data",
       [&] {
         test::WriteFile(path_, {'o', 'l', 'd'});
       },
       InPlaceFile::Found::Other, kFileAccessDenied},
      {"link to an empty file",
       [&] {
         test::WriteFile(other, {});
         ASSERT_EQ(::symlink("other", path_.c_str()), 0);
       },
       InPlaceFile::Found::Other, kFileAccessDenied},
      {"dangling link", [&] { ASSERT_EQ(::symlink("gone", path_.c_str()), 0); },
       InPlaceFile::Found::Other, kFileAccessDenied},
      // Nobody reads the FIFO: opening it must not wait for a reader.
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0644), 0); }, InPlaceFile::Found::Other,
       1000 + ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path_.c_str());
    ::unlink(other.c_str());
    c.make();
    EXPECT_EQ(InPlaceFile::Look(path_), c.found);
    const std::vector<std::string> before = folder_.Names();
    struct stat status;
    const bool regular = ::lstat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    const Bytes old = regular ? test::ReadFile(path_) : Bytes{};
    try {
      InPlaceFile file(path_);
      file.Write(content_);
      file.Commit();
      EXPECT_EQ(c.code, 0) << "opened";
      EXPECT_EQ(test::ReadFile(path_), content_);
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode, c.code) << error.what();
      EXPECT_EQ(folder_.Names(), before);
      if (regular) {
        EXPECT_EQ(test::ReadFile(path_), old);
      }
      if (test::Exists(other)) {
        EXPECT_EQ(test::ReadFile(other), Bytes{});
      }
    }
  }
}

// A signal that ends the program while the file is half written: the file is empty, and the
// signal still reaches what the program had set up for it.
TEST_F(InPlaceFileTest, ASignalEmptiesTheFileBeforeItEndsTheProgram) {
  enum Before { kDefault, kIgnored, kExitingHandler, kReturningHandler };
  struct Case {
    const char* name;
    Before before;
    int signal;
    int status;  // how the child ends: a signal number, or 100 + its exit code
    bool empty;
  } const cases[] = {
      {"default action ends it", kDefault, SIGTERM, SIGTERM, true},
      {"interrupt", kDefault, SIGINT, SIGINT, true},
      {"ignored signal changes nothing", kIgnored, SIGHUP, 100 + 0, false},
      {"program's own cleanup runs after", kExitingHandler, SIGTERM, 100 + 42, true},
      // Its handler returns: the filling must not go on after a hole where the start was.
      {"handler that returns", kReturningHandler, SIGQUIT, 100 + 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(path_, {});
    struct sigaction before = {};
    sigemptyset(&before.sa_mask);
    switch (c.before) {
      case kDefault:
        before.sa_handler = SIG_DFL;
        break;
      case kIgnored:
        before.sa_handler = SIG_IGN;
        break;
      case kExitingHandler:
        before.sa_handler = [](int) { ::_exit(42); };
        break;
      case kReturningHandler:
        before.sa_handler = [](int) {};
        break;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::sigaction(c.signal, &before, nullptr);
      int outcome = 0;
      try {
        InPlaceFile file(path_);
        file.Write(std::span(content_).first(4));
        ::raise(c.signal);
        file.Write(std::span(content_).subspan(4));
        file.Commit();
      } catch (const EInOutError& error) {
        outcome = error.ErrorCode == 1000 + EINTR ? 3 : 4;
      }
      ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 100 + WEXITSTATUS(status), c.status);
    EXPECT_EQ(test::ReadFile(path_), c.empty ? Bytes{} : content_);
  }

  // In this process: the action in place before a file is filled is back once it is done.
  struct sigaction before, during, after;
  ::sigaction(SIGTERM, nullptr, &before);
  test::WriteFile(path_, {});
  {
    InPlaceFile file(path_);
    ::sigaction(SIGTERM, nullptr, &during);
    file.Write(content_);
    file.Commit();
  }
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_NE(during.sa_handler, before.sa_handler);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(test::ReadFile(path_), content_);
}

}  // namespace
}  // namespace ombrix
