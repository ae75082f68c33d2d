#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_folder.h"

namespace ombrix {

bool MakePrivateFolder(const std::string& path) {
  ::mkdir(path.c_str(), S_IRWXU);  // an existing one is looked at like a new one
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace ombrix
