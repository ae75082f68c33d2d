// Conversions that meet what only POSIX systems have: permission bits, FIFOs, symbolic links,
// sparse files, other users.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "convert/preview_conversion.h"
#include "platform/in_out_error.h"
#include "tests/convert_relief_preview_fixture.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

// Sets up real files with POSIX calls, converts one relief to one bitmap, and checks the result or
// the refusal. Most tests call ConvertReliefPreview; the link test goes through Prepare and Commit
// instead, because it has to choose the Overwrite mode. A refusal arrives as EInOutError, after
// which the files' bytes or the folder's names show that nothing was changed or left behind. Where
// one path serves several setups in turn, the earlier one must be removed or its mode restored
// first.
class PosixConvertReliefPreviewTest : public test::ConvertReliefPreviewFixture {};

TEST_F(PosixConvertReliefPreviewTest, ReplacesAnExistingBitmapKeepingItsPermissions) {
  test::WriteFile(relief_, test::MakeRelief(test::BlockOf({1, 2, 3})));
  test::WriteFile(bitmap_, test::OldBitmap(7));
  // 0604 is a mode that a newly created file would hardly get by default, so finding it afterwards
  // means that it was carried over from the old bitmap.
  ASSERT_EQ(::chmod(bitmap_.c_str(), 0604), 0);
  ConvertReliefPreview(relief_, bitmap_);
  EXPECT_EQ(test::ReadFile(bitmap_), test::ModelBitmap(test::BlockOf({1, 2, 3})));
  struct stat status;
  ASSERT_EQ(::stat(bitmap_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
}

TEST_F(PosixConvertReliefPreviewTest, ConvertsAReliefLargerThan2GiB) {
  const Bytes block = test::BlockOf({9, 200, 255});
  {
    const int fd = ::open(relief_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The shift is done in off_t because 3 << 30 does not fit a 32-bit int. The block starts at
    // 3221225472 - 14404 = 3221211068, past the 2147483647 that a signed 32-bit offset can hold.
    const off_t start = (off_t{3} << 30) - 14404;  // sparse: no real 3 GiB are written
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), start), static_cast<ssize_t>(block.size()));
    // Fixes the size at exactly 3 GiB, whatever the length of the block just written.
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }
  ConvertReliefPreview(relief_, bitmap_);
  EXPECT_EQ(test::ReadFile(bitmap_), test::ModelBitmap(block));
}

TEST_F(PosixConvertReliefPreviewTest, RefusesFoldersAndFifosWithoutWaiting) {
  ASSERT_EQ(::mkdir(relief_.c_str(), 0755), 0);
  ExpectFailure(kFileAccessDenied, "File access denied");
  // The FIFO takes the same path, and mkfifo fails if the name still exists.
  ASSERT_EQ(::rmdir(relief_.c_str()), 0);
  // Nobody writes to this FIFO: a blocking open or read would hang here.
  ASSERT_EQ(::mkfifo(relief_.c_str(), 0644), 0);
  ExpectFailure(kFileAccessDenied, "File access denied");
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"model.rlf"}));
}

TEST_F(PosixConvertReliefPreviewTest, NeverWritesOverItsOwnRelief) {
  const Bytes relief = test::MakeRelief(test::BlockOf({10, 20}));
  test::WriteFile(relief_, relief);
  const std::string link = folder_ / "link.bmp";
  const std::string hard = folder_ / "hard.bmp";
  ASSERT_EQ(::symlink("model.rlf", link.c_str()), 0);
  // A hard link has its own name and is no symbolic link, so neither comparing paths nor looking
  // for links would reveal that it is the relief; only the file's identity does.
  ASSERT_EQ(::link(relief_.c_str(), hard.c_str()), 0);
  for (const std::string& bitmap : {relief_, link, hard}) {
    SCOPED_TRACE(bitmap);
    const EInOutError error = test::RefusalOf([&] { ConvertReliefPreview(relief_, bitmap); });
    EXPECT_EQ(error.ErrorCode, kFileAccessDenied);
    // For link.bmp too, this message is expected rather than the one about a link at the bitmap's
    // name, so the check against the relief has to win.
    EXPECT_STREQ(error.what(), "Bitmap would overwrite its relief file");
    EXPECT_EQ(test::ReadFile(relief_), relief);
  }
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"hard.bmp", "link.bmp", "model.rlf"}));
}

// A symbolic link at the bitmap's name is the user's: never written through, never replaced,
// whatever it leads to and even when told to replace anything.
TEST_F(PosixConvertReliefPreviewTest, LeavesALinkAtTheBitmapsNameAsItIs) {
  test::WriteFile(relief_, test::MakeRelief(test::BlockOf({10, 20})));
  const std::string ours = folder_ / "ours.bmp", picture = folder_ / "picture.bmp";
  const Bytes ours_bytes = test::OldBitmap(3), picture_bytes(300, 9);
  test::WriteFile(ours, ours_bytes);
  test::WriteFile(picture, picture_bytes);
  struct Case {
    const char* leads_to;
    Overwrite overwrite;
  } const cases[] = {
      {"ours.bmp", Overwrite::OwnBitmaps},    {"ours.bmp", Overwrite::Anything},
      {"picture.bmp", Overwrite::OwnBitmaps}, {"picture.bmp", Overwrite::Anything},
      {"nowhere.bmp", Overwrite::OwnBitmaps}, {"nowhere.bmp", Overwrite::Anything},
  };
  // One storage serves all six cases, so a refused conversion must leave it fit for the next.
  ConversionStorage storage;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.leads_to << (c.overwrite == Overwrite::Anything ? " forced" : ""));
    ASSERT_EQ(::symlink(c.leads_to, bitmap_.c_str()), 0);
    const EInOutError error = test::RefusalOf([&] {
      // Both objects end with the lambda, so whatever their destructors clean up is gone before
      // the folder's names are checked.
      TargetFolders folders;
      PreparedBitmap bitmap;
      bitmap.Prepare(relief_, bitmap_, folders.For(bitmap_), storage, c.overwrite);
      bitmap.Commit();
    });
    EXPECT_EQ(error.ErrorCode, kFileAccessDenied);
    EXPECT_STREQ(error.what(), "A link at the bitmap's name; left as it is");
    EXPECT_EQ(error.Path, bitmap_);
    // readlink adds no terminating zero; the zeroed array and the size less one guarantee it.
    char target[64] = {};
    EXPECT_EQ(::readlink(bitmap_.c_str(), target, sizeof target - 1),
              static_cast<ssize_t>(std::strlen(c.leads_to)));
    EXPECT_STREQ(target, c.leads_to);
    EXPECT_EQ(test::ReadFile(ours), ours_bytes);
    EXPECT_EQ(test::ReadFile(picture), picture_bytes);
    // model.bmp is the link itself. A nowhere.bmp here would mean that the bitmap had been created
    // through the dangling link.
    EXPECT_EQ(folder_.Names(),
              (std::vector<std::string>{"model.bmp", "model.rlf", "ours.bmp", "picture.bmp"}));
    ASSERT_EQ(::unlink(bitmap_.c_str()), 0);
  }
}

// Permissions bind only ordinary users, so these run as one even when the tests run as root.
TEST_F(PosixConvertReliefPreviewTest, RespectsPermissions) {
  const Bytes relief = test::MakeRelief(test::BlockOf({5, 6, 7}));
  // Turns the outcome into a number, 0 or the error code, which RunAsOrdinaryUser hands back for
  // comparison.
  const auto convert = [&] {
    try {
      ConvertReliefPreview(relief_, bitmap_);
      return 0;
    } catch (const EInOutError& error) {
      return error.ErrorCode;
    }
  };
  test::WriteFile(relief_, relief);

  ASSERT_EQ(::chmod(relief_.c_str(), 0444), 0);
  EXPECT_EQ(test::RunAsOrdinaryUser(convert), 0) << "a read-only relief converts";
  EXPECT_EQ(test::ReadFile(bitmap_), test::ModelBitmap(test::BlockOf({5, 6, 7})));

  const Bytes old_bitmap = test::OldBitmap(42);
  ASSERT_EQ(::unlink(bitmap_.c_str()), 0);
  test::WriteFile(bitmap_, old_bitmap);
  // Renaming a new file over this one would need write permission on the folder alone, so the
  // bitmap stays only if its own mode is respected.
  ASSERT_EQ(::chmod(bitmap_.c_str(), 0444), 0);
  EXPECT_EQ(test::RunAsOrdinaryUser(convert), kFileAccessDenied) << "a read-only bitmap stays";
  EXPECT_EQ(test::ReadFile(bitmap_), old_bitmap);
  ASSERT_EQ(::unlink(bitmap_.c_str()), 0);

  ASSERT_EQ(::chmod(relief_.c_str(), 0), 0);
  EXPECT_EQ(test::RunAsOrdinaryUser(convert), kFileAccessDenied) << "an unreadable relief";
  // Readable again, so that the next refusal can come only from the folder.
  ASSERT_EQ(::chmod(relief_.c_str(), 0644), 0);

  // 0555 still lets the relief be found and read, but no name can be added to the folder.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0555), 0);
  EXPECT_EQ(test::RunAsOrdinaryUser(convert), kFileAccessDenied) << "a write-protected folder";
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);

  // The bitmap was unlinked before the last two refusals, so any other name here would be
  // something they left.
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"model.rlf"}));
  EXPECT_EQ(test::ReadFile(relief_), relief);
}

}  // namespace
}  // namespace ombrix
