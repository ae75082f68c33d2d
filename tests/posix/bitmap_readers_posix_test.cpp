// Who may read a bitmap: no one who may not read its relief. Two ordinary users share a folder
// that both may write; one converts, the other tries to read what came of it, by ombrix-convert
// itself at one and at four workers.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace ombrix {
namespace {

// Users and groups that need no entry in the system's tables: the tests set them directly.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
constexpr gid_t kShared = 61010;      // both users are members
constexpr gid_t kOwnersOnly = 61011;  // the converting user alone
const User kOwner{61001, 61001, {61001, kShared, kOwnersOnly}};
const User kOther{61002, 61002, {61002, kShared}};

// Runs `body` in a child process as `user` with `mask` as its umask; its result, or -1.
int RunAs(const User& user, mode_t mask, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(user.groups.size(), user.groups.data()) != 0 ||
        ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0)
      ::_exit(254);
    ::umask(mask);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool MayRead(const User& user, const std::string& path) {
  return RunAs(user, 022, [&] {
           const int fd = ::open(path.c_str(), O_RDONLY);
           return fd >= 0 ? 0 : 1;
         }) == 0;
}

struct Case {
  const char* name;
  mode_t umask;
  mode_t relief_mode;
  gid_t relief_group;
  const char* acl;  // the relief's access control list, or nullptr
  bool premade;     // the other user made an empty bitmap open to all first
  // The owner's bitmap is there already, holding exactly what would be written but open to all:
  // it is not left as it is where that lets in someone who may not read the relief.
  bool right_but_open = false;
};

// A named user entry keeps the other user out of a relief that everyone else may read, or lets
// them into one that no one else may read.
constexpr char kOtherKeptOut[] = "u::rw-,u:61002:---,g::r--,m::r--,o::r--";
constexpr char kOtherLetIn[] = "u::rw-,u:61002:r--,g::---,m::r--,o::---";

const Case kCases[] = {
    {"private", 022, 0600, kOwner.gid, nullptr, false},
    {"private_umask_002", 002, 0600, kOwner.gid, nullptr, false},
    {"private_premade", 022, 0600, kOwner.gid, nullptr, true},
    {"private_premade_umask_002", 002, 0600, kOwner.gid, nullptr, true},
    {"group_with_other", 002, 0640, kShared, nullptr, false},
    {"group_with_other_premade", 022, 0640, kShared, nullptr, true},
    {"group_without_other", 002, 0640, kOwnersOnly, nullptr, false},
    {"group_without_other_premade", 002, 0640, kOwnersOnly, nullptr, true},
    {"acl_keeps_other_out", 022, 0644, kOwner.gid, kOtherKeptOut, false},
    {"acl_keeps_other_out_premade", 002, 0644, kOwner.gid, kOtherKeptOut, true},
    {"acl_lets_other_in", 022, 0600, kOwner.gid, kOtherLetIn, false},
    {"everyone", 022, 0644, kOwner.gid, nullptr, false},
    {"everyone_premade", 002, 0644, kOwner.gid, nullptr, true},
    {"private_right_but_open", 022, 0600, kOwner.gid, nullptr, false, true},
    {"acl_keeps_other_out_right_but_open", 022, 0644, kOwner.gid, kOtherKeptOut, false, true},
    {"everyone_right_but_open", 002, 0644, kOwner.gid, nullptr, false, true},
};

class BitmapReadersTest : public testing::TestWithParam<unsigned> {};

TEST_P(BitmapReadersTest, NoOneWhoMayNotReadTheReliefMayReadItsBitmap) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  test::ScratchFolder folder;
  // Outside the build tree, which the users may not be allowed to enter.
  const std::string program = folder / "ombrix-convert";
  std::filesystem::copy_file(OMBRIX_CONVERT, program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

  for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    std::vector<std::string> arguments = {program, "-k", "-j", std::to_string(GetParam())};
    std::vector<const Case*> cases;
    for (const Case& c : kCases) {
      if (c.umask != mask) continue;
      const std::string relief = folder / (std::string(c.name) + ".rlf");
      const std::string bitmap = folder / (std::string(c.name) + ".bmp");
      test::WriteFile(relief, test::MakeRelief(test::BlockOf({40, 80})));
      ASSERT_EQ(::chown(relief.c_str(), kOwner.uid, c.relief_group), 0);
      ASSERT_EQ(::chmod(relief.c_str(), c.relief_mode), 0);
      if (c.acl != nullptr) {
        acl_t acl = ::acl_from_text(c.acl);
        ASSERT_NE(acl, nullptr);
        ASSERT_EQ(::acl_set_file(relief.c_str(), ACL_TYPE_ACCESS, acl), 0) << c.name;
        ::acl_free(acl);
      }
      if (c.premade) {
        test::WriteFile(bitmap, {});
        ASSERT_EQ(::chown(bitmap.c_str(), kOther.uid, kOther.gid), 0);
        ASSERT_EQ(::chmod(bitmap.c_str(), 0666), 0);
      }
      if (c.right_but_open) {
        test::WriteFile(bitmap, test::ModelBitmap(test::BlockOf({40, 80})));
        ASSERT_EQ(::chown(bitmap.c_str(), kOwner.uid, kOwner.gid), 0);
        ASSERT_EQ(::chmod(bitmap.c_str(), 0644), 0);
      }
      arguments.push_back(relief);
      cases.push_back(&c);
    }
    const int status = RunAs(kOwner, mask, [&] {
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      return 127;
    });
    ASSERT_EQ(status, 0);

    for (const Case* c : cases) {
      SCOPED_TRACE(c->name);
      const std::string relief = folder / (std::string(c->name) + ".rlf");
      const std::string bitmap = folder / (std::string(c->name) + ".bmp");
      EXPECT_EQ(test::ReadFile(bitmap), test::ModelBitmap(test::BlockOf({40, 80})));
      EXPECT_TRUE(MayRead(kOwner, bitmap));
      const bool other_reads_relief = MayRead(kOther, relief);
      if (!other_reads_relief) {
        EXPECT_FALSE(MayRead(kOther, bitmap));
      }
      // Readable by everyone, it stays readable by everyone: the rule narrows no more than it
      // must where no access control list is in the way.
      if (c->relief_mode == 0644 && c->acl == nullptr) {
        EXPECT_TRUE(MayRead(kOther, bitmap));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, BitmapReadersTest, testing::Values(1u, 4u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return std::to_string(info.param);
                         });

}  // namespace
}  // namespace ombrix
