#include "apps/cli/atomicfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

std::string Reason(int code) {
  return std::strerror(code);
}

// Creates an empty file next to path with a name no other writer uses; false when the folder refuses it.
bool CreateTemporary(const std::string& path, std::string& temporaryPath, int& code) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    code = errno;
    if (code != EEXIST) return false;
  }
  return false;
}

bool WriteAll(const std::string& temporaryPath, std::string_view contents, std::string* error) {
  int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, temporaryPath + ": cannot open for writing (" + Reason(errno) + ")");
    return false;
  }
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      SetError(error, temporaryPath + ": write failed (" + Reason(code) + ")");
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // A full disk can surface only at fsync or close.
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    SetError(error, temporaryPath + ": write failed (" + Reason(code) + ")");
    return false;
  }
  if (::close(fd) != 0) {
    SetError(error, temporaryPath + ": write failed (" + Reason(errno) + ")");
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const FileWriter& write, std::string* error) {
  if (path.empty()) {
    SetError(error, "no output file given");
    return false;
  }
  std::string temporaryPath;
  int code = 0;
  if (!CreateTemporary(path, temporaryPath, code)) {
    SetError(error, path + ": cannot create a temporary file beside it (" + Reason(code) + ")");
    return false;
  }
  std::string writeError;
  if (!write || !write(temporaryPath, &writeError)) {
    ::unlink(temporaryPath.c_str());
    SetError(error, writeError.empty() ? path + ": write failed" : writeError);
    return false;
  }
  if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    code = errno;
    ::unlink(temporaryPath.c_str());
    SetError(error, path + ": cannot replace the file (" + Reason(code) + ")");
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
  return WriteFileAtomically(
      path,
      [&](const std::string& temporaryPath, std::string* writeError) {
        if (WriteAll(temporaryPath, contents, writeError)) return true;
        // Name the file the caller asked for, not the temporary.
        if (writeError) *writeError = path + ": " + writeError->substr(writeError->find(": ") + 2);
        return false;
      },
      error);
}

}  // namespace cli
