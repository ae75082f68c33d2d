// The POSIX file layer against the system itself: who may use a replaced bitmap afterwards, and
// what is not a file. Writes in several pieces are gathered_write_test.cpp. Each step made to fail
// in turn is failing_step_test.cpp with posix/failing_steps_posix.cpp.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/batch_conversion.h"
#include "convert/preview_conversion.h"
#include "platform/file_faults_posix.h"
#include "platform/file_status.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/replacement_file.h"
#include "platform/scratch_file.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

// A bitmap replaced over an existing one: who may use it afterwards is exactly who could before.
class ReplacedBitmapTest : public testing::Test {
 protected:
  test::ScratchFolder folder_;
  const std::string relief_ = folder_ / "a.rlf";
  const std::string bitmap_ = folder_ / "a.bmp";
  const Bytes block_ = test::BlockOf({8, 16, 32});

  void SetUp() override { test::WriteFile(relief_, test::MakeRelief(block_)); }

  void MakeBitmap(mode_t mode) {
    test::WriteFile(bitmap_, test::OldBitmap(0x11));
    ASSERT_EQ(::chmod(bitmap_.c_str(), mode), 0);
  }
  struct stat Status() const {
    struct stat status = {};
    EXPECT_EQ(::stat(bitmap_.c_str(), &status), 0);
    return status;
  }
  // 0 when converted, else the error's code.
  int Convert() const {
    try {
      ConvertReliefPreview(relief_, bitmap_);
      return 0;
    } catch (const EInOutError& error) {
      return error.ErrorCode;
    }
  }
  std::string AccessAcl() const {
    acl_t acl = ::acl_get_file(bitmap_.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return "none";
    char* text = ::acl_to_text(acl, nullptr);
    std::string result = text;
    ::acl_free(text);
    ::acl_free(acl);
    return result;
  }
};

TEST_F(ReplacedBitmapTest, KeepsItsAccessControlList) {
  // The fault as found: 0600 with a named user who may read and write; the group class bits
  // are then the ACL's mask, and must not become the owning group's rights.
  MakeBitmap(0600);
  acl_t acl = ::acl_from_text("u::rw-,u:65534:rw-,g::---,m::rw-,o::---");
  ASSERT_NE(acl, nullptr);
  const int set = ::acl_set_file(bitmap_.c_str(), ACL_TYPE_ACCESS, acl);
  const int error = errno;
  ::acl_free(acl);
  if (set != 0 && (error == ENOTSUP || error == EOPNOTSUPP))
    GTEST_SKIP() << "the file system of " << folder_.path() << " has no access control lists";
  ASSERT_EQ(set, 0) << std::strerror(error);
  const std::string before = AccessAcl();
  const mode_t mode_before = Status().st_mode & 07777;

  ASSERT_EQ(Convert(), 0);
  EXPECT_EQ(test::ReadFile(bitmap_), test::ModelBitmap(block_));
  EXPECT_EQ(AccessAcl(), before);
  EXPECT_EQ(Status().st_mode & 07777, mode_before);
  if (::geteuid() == 0) {
    // Run as user 65534: the named entry still lets it write.
    EXPECT_EQ(test::RunAsOrdinaryUser([&] {
                const int fd = ::open(bitmap_.c_str(), O_RDWR);
                if (fd < 0) return 1;
                ::close(fd);
                return 0;
              }),
              0);
  }
}

TEST_F(ReplacedBitmapTest, KeepsItsExtendedAttributes) {
  MakeBitmap(0644);
  const std::string value = "taken from the relief library";
  if (::setxattr(bitmap_.c_str(), "user.ombrix.note", value.data(), value.size(), 0) != 0) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP)
      GTEST_SKIP() << "the file system of " << folder_.path() << " has no user attributes";
    FAIL() << std::strerror(errno);
  }
  ASSERT_EQ(Convert(), 0);
  char read_back[100] = {};
  const ssize_t size = ::getxattr(bitmap_.c_str(), "user.ombrix.note", read_back, sizeof read_back);
  ASSERT_GE(size, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(read_back, static_cast<std::size_t>(size)), value);
  EXPECT_EQ(Status().st_mode & 07777, 0644u);
}

// Permission bits that keep everyone out of writing keep root out too; the others are kept as
// they were, even those the usual umask (022) would take from a new file.
TEST_F(ReplacedBitmapTest, PermissionBitsDecideForEveryUser) {
  struct Case {
    mode_t mode;
    bool replaced;
  } const cases[] = {{0444, false}, {0400, false}, {0500, false}, {0555, false}, {0644, true},
                     {0600, true},  {0666, true},  {0777, true},  {0602, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    ::unlink(bitmap_.c_str());
    MakeBitmap(c.mode);
    const Bytes before = test::ReadFile(bitmap_);
    EXPECT_EQ(Convert(), c.replaced ? 0 : kFileAccessDenied);
    EXPECT_EQ(test::ReadFile(bitmap_), c.replaced ? test::ModelBitmap(block_) : before);
    EXPECT_EQ(Status().st_mode & 07777, c.mode);
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"a.bmp", "a.rlf"}));
  }
}

TEST_F(ReplacedBitmapTest, RootKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  MakeBitmap(0640);
  ASSERT_EQ(::chown(bitmap_.c_str(), 1234, 4321), 0);
  ASSERT_EQ(Convert(), 0);
  const struct stat status = Status();
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 4321u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(test::ReadFile(bitmap_), test::ModelBitmap(block_));
}

// A user who may write another's bitmap may replace it but not give the new one away: the
// refusal is not a failure. The new bitmap is theirs (nobody:nogroup here), in the old group when
// they belong to it, and grants no class of users more than its new members had: when the group
// changes, the old group's members are among the others now, and the old owner always is.
TEST_F(ReplacedBitmapTest, AnOrdinaryUserReplacesAWritableBitmapOfAnother) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a bitmap of another user";
  constexpr uid_t kRoot = 0, kDaemon = 1, kNobody = 65534;
  constexpr gid_t kDaemonGroup = 1, kNogroup = 65534;
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t replaced_mode;
  } const cases[] = {
      {1234, 4321, 0666, 0666},
      {kRoot, kDaemonGroup, 0606, 0600},  // the old group could not write it: nor may others now
      {kRoot, kDaemonGroup, 0646, 0644},
      {kRoot, kNogroup, 0666, 0666},    // the group is kept: nothing changes class
      {kDaemon, kNogroup, 0466, 0644},  // the old owner could only read it
      {kDaemon, kDaemonGroup, 0466, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.owner << ":" << c.group << " " << std::oct << c.mode);
    MakeBitmap(c.mode);
    ASSERT_EQ(::chown(bitmap_.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(bitmap_.c_str(), c.mode), 0);
    EXPECT_EQ(test::RunAsOrdinaryUser([&] { return Convert(); }), 0);
    EXPECT_EQ(test::ReadFile(bitmap_), test::ModelBitmap(block_));
    const struct stat status = Status();
    EXPECT_EQ(status.st_mode & 07777, c.replaced_mode);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNogroup);
    std::remove(bitmap_.c_str());
  }
}

// The calls of an strace log, one a line, less the dynamic loader's. A call that another thread's
// call interrupted is logged in two lines, the second "<... resumed>": counted once.
std::vector<std::string> CallsLogged(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream text(test::ReadText(log));
  for (std::string line; std::getline(text, line);) {
    if (line.find("/etc/ld.so") == std::string::npos && line.find(" resumed>") == std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

// The calls a replacement costs beyond a new file: one look at the old bitmap's extended
// attributes, and nothing else when it is the user's own file without any (no access check,
// no change of permissions or owner). Each relief that its group may read costs one look at
// its access control list, through the open relief, whose entries may keep out someone whom
// its bits let in (and who then may not read its bitmap either).
TEST_F(ReplacedBitmapTest, TheCommonCaseCostsOneCall) {
  const std::string strace = test::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  test::WriteFile(folder_ / "b.rlf", test::MakeRelief(block_));
  const std::string calls =
      "faccessat,faccessat2,access,fchmod,fchmodat,chmod,fchown,fchownat,chown,lchown,"
      "listxattr,llistxattr,flistxattr,getxattr,fgetxattr,setxattr,fsetxattr";
  // LeakSanitizer, in a sanitized build, cannot work under strace.
  const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
                              test::ShellQuoted(strace) + " -f -qq -o calls -e trace=" + calls +
                              " " + test::ShellQuoted(OMBRIX_CONVERT) + " a.rlf b.rlf";
  const auto count = [](const std::vector<std::string>& lines, const std::string& call) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(call) != std::string::npos;
    });
  };
  // Through the open relief; a new bitmap's own list is looked at only where not everyone may
  // read its relief.
  const std::string relief_acl_look = "fgetxattr(";
  const mode_t umask_before = ::umask(022);
  // New bitmaps: none of them beyond the reliefs' lists.
  test::CommandOutcome run = test::RunInFolder(command, folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = CallsLogged(folder_ / "calls");
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(count(lines, relief_acl_look), 2);
  // Over the bitmaps just written, with previews changed since: one look at each.
  for (const char* relief : {"a.rlf", "b.rlf"})
    test::WriteFile(folder_ / relief, test::MakeRelief(test::BlockOf({9, 17, 33})));
  run = test::RunInFolder(command, folder_);
  ASSERT_EQ(run.status, 0) << run.err;
  // The two files may be prepared by two workers at once: in either order.
  lines = CallsLogged(folder_ / "calls");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(count(lines, relief_acl_look), 2);
  for (const char* bitmap : {"a.bmp", "b.bmp"})
    EXPECT_EQ(count(lines, std::string("listxattr(\"") + bitmap + "\""), 1) << bitmap;
  // Over bitmaps already right: nothing is replaced, so nothing is carried over.
  run = test::RunInFolder(command, folder_);
  ::umask(umask_before);
  ASSERT_EQ(run.status, 0) << run.err;
  lines = CallsLogged(folder_ / "calls");
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(count(lines, relief_acl_look), 2);
}

// A new bitmap is made and linked into place with no look at its name before: in a folder whose
// last bitmap was new, the next is taken for new too, and only what the link finds in its way is
// looked at. At 1 worker and at the default.
TEST_F(ReplacedBitmapTest, NewBitmapsAreNotLookedForFirst) {
  const std::string strace = test::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  for (const char* relief : {"b.rlf", "c.rlf", "d.rlf"})
    test::WriteFile(folder_ / relief, test::MakeRelief(block_));
  for (const char* jobs : {"-j 1", ""}) {
    SCOPED_TRACE(*jobs ? jobs : "default workers");
    for (const char* bitmap : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
      std::filesystem::remove(folder_ / bitmap);
    const std::string command =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
        test::ShellQuoted(strace) +
        " -f -qq -o calls -e trace=open,openat,openat2,stat,lstat,newfstatat,statx,access,"
        "faccessat,faccessat2,readlink,readlinkat " +
        test::ShellQuoted(OMBRIX_CONVERT) + " " + jobs + " a.rlf b.rlf c.rlf d.rlf";
    const test::CommandOutcome run = test::RunInFolder(command, folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& line : CallsLogged(folder_ / "calls"))
      EXPECT_EQ(line.find(".bmp"), std::string::npos) << line;
    for (const char* bitmap : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
      EXPECT_EQ(test::ReadFile(folder_ / bitmap), test::ModelBitmap(block_)) << bitmap;
  }
}

// Each way a folder's file system may offer to put new files in place, forced through the seam
// where this one offers more: whatever the way and the workers, a mixed batch ends the same.
TEST(FolderWaysTest, EveryWayKeepsEveryPromise) {
  using file_faults::Offer;
  struct Way {
    const char* name;
    std::vector<std::pair<Offer, int>> withheld;
  } const ways[] = {
      {"unnamed files linked into place", {}},
      {"no unnamed files, as on a share", {{Offer::UnnamedFiles, EOPNOTSUPP}}},
      {"a kernel that takes the flag for a folder", {{Offer::UnnamedFiles, EISDIR}}},
      {"unnamed files that cannot be linked", {{Offer::Links, EPERM}}},
      {"no rename that refuses to replace either",
       {{Offer::UnnamedFiles, EOPNOTSUPP}, {Offer::NoReplaceRename, EINVAL}}},
  };
  constexpr std::size_t kFiles = 14;
  // 0-5 new; 6-11 the user's own, 0600, 7 with an attribute of its own; 12 read-only; 13 the
  // relief itself under the bitmap's name.
  const auto block = [](std::size_t i) { return test::BlockOf({static_cast<std::uint8_t>(i)}); };
  const mode_t umask = ::umask(022);
  ::umask(umask);
  for (const Way& way : ways) {
    for (const unsigned workers : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << way.name << ", " << workers << " workers");
      test::ScratchFolder folder;
      std::vector<std::string> reliefs, bitmaps;
      const Bytes old_bitmap = test::OldBitmap(0x77);
      for (std::size_t i = 0; i < kFiles; ++i) {
        reliefs.push_back(folder / ("r" + std::to_string(i) + ".rlf"));
        bitmaps.push_back(folder / ("r" + std::to_string(i) + ".bmp"));
        test::WriteFile(reliefs[i], test::MakeRelief(block(i)));
        if (i >= 6 && i <= 12) test::WriteFile(bitmaps[i], old_bitmap);
        if (i >= 6 && i <= 11) {
          ASSERT_EQ(::chmod(bitmaps[i].c_str(), 0600), 0);
        }
      }
      const bool attributes = ::setxattr(bitmaps[7].c_str(), "user.ombrix.note", "kept", 4, 0) == 0;
      ASSERT_EQ(::chmod(bitmaps[12].c_str(), 0444), 0);
      ASSERT_EQ(::link(reliefs[13].c_str(), bitmaps[13].c_str()), 0);

      for (const auto& [offer, error] : way.withheld) file_faults::Withhold(offer, error);
      BatchOptions options;
      options.workers = workers;
      options.keep_going = true;
      std::vector<std::size_t> failed;
      options.on_failure = [&](const BatchFailure& failure) {
        failed.push_back(failure.index);
        EXPECT_EQ(failure.error.ErrorCode, kFileAccessDenied);
      };
      const BatchOutcome outcome = RunBatch(reliefs, options);
      file_faults::Clear();

      EXPECT_EQ(outcome.converted, kFiles - 2);
      EXPECT_EQ(failed, (std::vector<std::size_t>{12, 13}));
      for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(test::ReadFile(bitmaps[i]), test::ModelBitmap(block(i))) << i;
        struct stat status = {};
        ASSERT_EQ(::stat(bitmaps[i].c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, i >= 6 ? 0600u : 0666u & ~umask) << i;
      }
      char note[8] = {};
      if (attributes) {
        EXPECT_EQ(::getxattr(bitmaps[7].c_str(), "user.ombrix.note", note, 8), 4);
      }
      EXPECT_EQ(test::ReadFile(bitmaps[12]), old_bitmap);
      EXPECT_EQ(test::ReadFile(bitmaps[13]), test::MakeRelief(block(13)));
      for (const std::string& name : folder.Names()) EXPECT_FALSE(name.ends_with(".tmp")) << name;

      // An ordinary user, who may not link by the descriptor alone, makes new bitmaps the same.
      for (std::size_t i = 0; i < 6; ++i) ::unlink(bitmaps[i].c_str());
      const std::vector<std::string> first(reliefs.begin(), reliefs.begin() + 6);
      EXPECT_EQ(test::RunAsOrdinaryUser([&] {
                  for (const auto& [offer, error] : way.withheld)
                    file_faults::Withhold(offer, error);
                  return static_cast<int>(RunBatch(first, options).converted);
                }),
                6);
      for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(test::ReadFile(bitmaps[i]), test::ModelBitmap(block(i))) << i;
      for (const std::string& name : folder.Names()) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
  }
}

TEST(InputFileTest, ASocketIsNotAFile) {
  test::ScratchFolder folder;
  const std::string path = folder / "a.rlf";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const EInOutError error = test::RefusalOf([&] { ConvertReliefPreview(path, folder / "a.bmp"); });
  EXPECT_EQ(error.ErrorCode, kFileAccessDenied);
  EXPECT_STREQ(error.what(), "File access denied");
  ::close(listener);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.rlf"});
}

// A scratch file reads back what was written where it was written, in any order, and leaves
// nothing in the temporary folder, whether its file system makes files without a name or not.
TEST(ScratchFileTest, HoldsWhatIsWrittenAndLeavesNothing) {
  test::ScratchFolder folder;
  const char* const old_folder = std::getenv("TMPDIR");
  const std::string kept = old_folder ? old_folder : "";
  ASSERT_EQ(::setenv("TMPDIR", folder.path().c_str(), 1), 0);
  const auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  const auto read = [](ScratchFile& scratch, std::uint64_t at, std::size_t size) {
    std::string text(size, '\0');
    scratch.ReadAt(at, std::span(reinterpret_cast<std::uint8_t*>(text.data()), size));
    return text;
  };
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "without a name" : "named while it is made");
    if (!unnamed) file_faults::Withhold(file_faults::Offer::UnnamedFiles, EOPNOTSUPP);
    {
      ScratchFile scratch;
      EXPECT_EQ(folder.Names(), std::vector<std::string>{});
      scratch.WriteAt(100000, bytes("far"));
      scratch.WriteAt(0, bytes("first"));
      scratch.WriteAt(2, bytes("XY"));
      EXPECT_EQ(read(scratch, 0, 5), "fiXYt");
      EXPECT_EQ(read(scratch, 100000, 3), "far");
      EXPECT_EQ(read(scratch, 5, 3), std::string(3, '\0'));
      EXPECT_EQ(test::RefusalOf([&] { read(scratch, 100001, 3); }).ErrorCode, kReadBeyondEnd);
    }
    file_faults::Clear();
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});
  }
  if (old_folder)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace ombrix
