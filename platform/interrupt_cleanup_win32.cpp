#include "platform/interrupt_cleanup.h"

namespace ombrix {

// On Windows the file layer installs its console handler (Ctrl+C, Ctrl+Break, closing the
// console, logoff, shutdown) with the first temporary file it makes, so nothing is left to do.
void InstallInterruptCleanup() {}

}  // namespace ombrix
