// What Windows refuses at each step, and the code and message each refusal becomes: the system's
// own number where the program has no code of its own for it.

#include <windows.h>

#include <string>

#include "tests/failing_step_test.h"

namespace ombrix::test {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    testing::Values(
        FaultCase{"OpenShared", FileStep::Open, ERROR_SHARING_VIOLATION, 1, 32, "I/O error 32"},
        FaultCase{"OpenTooMany", FileStep::Open, ERROR_TOO_MANY_OPEN_FILES, 1, 4,
                  "Too many open files"},
        FaultCase{"SizeDevice", FileStep::Size, ERROR_IO_DEVICE, 1, 1117, "I/O error 1117"},
        FaultCase{"CreateDiskFull", FileStep::Create, ERROR_DISK_FULL, 1, 101, "Disk full"},
        FaultCase{"CreateDenied", FileStep::Create, ERROR_ACCESS_DENIED, 1, 5,
                  "File access denied"},
        FaultCase{"PositionRefused", FileStep::Position, ERROR_NEGATIVE_SEEK, 1, 131,
                  "I/O error 131"},
        FaultCase{"ReadAtTheEnd", FileStep::Read, ERROR_HANDLE_EOF, 1, 100,
                  "Read beyond end of file"},
        FaultCase{"ReadShort", FileStep::Read, 0, 1, 100, "Read beyond end of file"},
        // The whole bitmap goes out in one write.
        FaultCase{"WriteNothing", FileStep::Write, 0, 1, 101, "Disk full"},
        FaultCase{"WriteHandleFull", FileStep::Write, ERROR_HANDLE_DISK_FULL, 1, 101, "Disk full"},
        FaultCase{"WriteDiskFull", FileStep::Write, ERROR_DISK_FULL, 1, 101, "Disk full"},
        FaultCase{"WriteDevice", FileStep::Write, ERROR_IO_DEVICE, 1, 1117, "I/O error 1117"},
        FaultCase{"CloseRelief", FileStep::Close, ERROR_IO_DEVICE, 1, 1117, "I/O error 1117"},
        FaultCase{"CloseBitmapDiskFull", FileStep::Close, ERROR_DISK_FULL, 2, 101, "Disk full"},
        FaultCase{"RenameDenied", FileStep::Rename, ERROR_ACCESS_DENIED, 1, 5,
                  "File access denied"},
        FaultCase{"RenameShared", FileStep::Rename, ERROR_SHARING_VIOLATION, 1, 32,
                  "I/O error 32"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix::test
