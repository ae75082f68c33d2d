// What POSIX systems refuse at each step, and the code and message each refusal becomes.

#include <cerrno>
#include <string>

#include "tests/failing_step_test.h"

namespace ombrix::test {
namespace {

// Feeds the step-failure tests one row per refusal: the step, the errno it fails with, which
// occurrence of the step fails, then the expected code and message. Errors with a classic code of
// their own share it, so ENOSPC, EDQUOT and EFBIG all give 101. The rest become 1000 plus errno:
// EIO is 5, hence 1005, and EXDEV is 18, hence 1018. An errno of 0 stands for a transfer that
// comes up short without an error, giving 100 on a read and 101 on a write. CloseBitmapQuota uses
// occurrence 2 because the relief's close comes first. Row names become test names, so they must
// be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    testing::Values(
        FaultCase{"OpenNotFound", FileStep::Open, ENOENT, 1, 2, "File not found"},
        FaultCase{"OpenTooMany", FileStep::Open, EMFILE, 1, 4, "Too many open files"},
        FaultCase{"OpenSystemTable", FileStep::Open, ENFILE, 1, 4, "Too many open files"},
        FaultCase{"OpenDenied", FileStep::Open, EACCES, 1, 5, "File access denied"},
        FaultCase{"OpenNotPermitted", FileStep::Open, EPERM, 1, 5, "File access denied"},
        FaultCase{"OpenNotAFolder", FileStep::Open, ENOTDIR, 1, 3, "Invalid filename"},
        FaultCase{"SizeIoError", FileStep::Size, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"CreateReadOnlyVolume", FileStep::Create, EROFS, 1, 5, "File access denied"},
        FaultCase{"CreateNoSpace", FileStep::Create, ENOSPC, 1, 101, "Disk full"},
        FaultCase{"CreateQuota", FileStep::Create, EDQUOT, 1, 101, "Disk full"},
        FaultCase{"PositionRefused", FileStep::Position, EINVAL, 1, 1022, "I/O error 1022"},
        FaultCase{"ReadIoError", FileStep::Read, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"ReadShort", FileStep::Read, 0, 1, 100, "Read beyond end of file"},
        // Header, palette and pixels go out in one gathered write.
        FaultCase{"WriteShort", FileStep::Write, 0, 1, 101, "Disk full"},
        FaultCase{"WriteNoSpace", FileStep::Write, ENOSPC, 1, 101, "Disk full"},
        FaultCase{"WriteTooBig", FileStep::Write, EFBIG, 1, 101, "Disk full"},
        FaultCase{"WriteIoError", FileStep::Write, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"CloseRelief", FileStep::Close, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"CloseBitmapQuota", FileStep::Close, EDQUOT, 2, 101, "Disk full"},
        FaultCase{"LinkDenied", FileStep::Link, EACCES, 1, 5, "File access denied"},
        FaultCase{"LinkNoSpace", FileStep::Link, ENOSPC, 1, 101, "Disk full"},
        FaultCase{"LinkIoError", FileStep::Link, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"RenameAcrossVolumes", FileStep::Rename, EXDEV, 1, 1018, "I/O error 1018", true},
        FaultCase{"RenameDenied", FileStep::Rename, EACCES, 1, 5, "File access denied", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix::test
