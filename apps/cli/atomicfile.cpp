/*
 * Stages outputs beside their targets and swaps them in as a group, with undo. An OutputSet goes
 * through Add, Write and Commit in that order: Add checks the target and reserves names, Write
 * fills the staging file, and Commit keeps the old targets aside, renames the new files in and
 * rolls back on failure. A global slot table mirrors the staging names so that a signal handler
 * can unlink them without touching the set. Two more globals make a signal that arrives during
 * Commit wait until CommitGuard ends. Entries still in the set at destruction are discarded.
 */
#include "apps/cli/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace cli {
namespace {

namespace fs = std::filesystem;

// The staging names a signal handler removes: a fixed table, so the handler only reads memory and
// calls unlink. A slot is free (0), being filled (1) or holds a live staging path (2).
constexpr int kSlotCount = 64;
// The path may be read only while state is 2. The two are kept in static storage, so they exist
// whenever a handler may run.
struct StagingSlot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
StagingSlot gSlots[kSlotCount];
// While a set commits, a signal waits for the targets to be whole again (see Commit).
std::atomic<int> gCommitting{0};
std::atomic<int> gPendingSignal{0};
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveStagingFiles() {
  for (StagingSlot& slot : gSlots) {
    // A slot in state 1 is passed over because its path may be half copied.
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
}

extern "C" void OnTerminatingSignal(int signal) {
  // The handler may interrupt code between a failed call and its look at errno, so the value is
  // put back on each return.
  const int savedErrno = errno;
  if (gCommitting.load() > 0) {
    gPendingSignal.store(signal);
    errno = savedErrno;
    return;
  }
  RemoveStagingFiles();
  // The default action then ends the process as the signal would have, once the handler returns.
  struct sigaction action {};
  // Back to the default first, or the raise would only lead here again. The signal is blocked
  // while its own handler runs, so the raised one stays pending until this function returns.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

// Handlers go only where the program keeps the default: an ignored SIGHUP (nohup) stays ignored,
// and a program's own handler stays its own.
void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kHandledSignals) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) != 0) continue;
      // With SA_SIGINFO the handler is stored in sa_sigaction, so sa_handler says nothing about
      // whether the default is in place.
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = OnTerminatingSignal;
      sigemptyset(&action.sa_mask);
      // The other handled signals are held back while the handler runs, so two of them cannot nest
      // in it.
      for (int other : kHandledSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

// A slot holding path, or -1 when the path is too long or the table is full.
int ClaimSlot(const std::string& path) {
  // One byte is needed for the terminating zero, so the longest path that fits has PATH_MAX - 1
  // bytes.
  if (path.size() >= PATH_MAX) return -1;
  InstallHandlers();
  for (int i = 0; i < kSlotCount; ++i) {
    int expected = 0;
    // Going from 0 to 1 in one atomic step gives the slot to one claimant, even when several
    // threads hold sets of their own.
    if (!gSlots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    // Published after the copy is complete; in the other order the handler could unlink a partial
    // name.
    gSlots[i].state.store(2);
    return i;
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) gSlots[slot].state.store(0);
}

// Signals arriving between construction and destruction wait; the last one is delivered after.
class CommitGuard {
 public:
  // A count and not a flag, so that guards of several sets may overlap and signals wait for the
  // last of them.
  CommitGuard() { gCommitting.fetch_add(1); }
  CommitGuard(const CommitGuard&) = delete;
  CommitGuard& operator=(const CommitGuard&) = delete;
  ~CommitGuard() {
    // fetch_sub gives the value before the subtraction, so 1 means this was the last guard.
    if (gCommitting.fetch_sub(1) != 1) return;
    // The count is already 0 here, so the raised signal takes the handler's normal path: staging
    // files are removed and the process ends. Raised any earlier, it would just be noted again.
    if (const int signal = gPendingSignal.exchange(0); signal != 0) ::raise(signal);
  }
};

std::string Reason(int code) {
  return std::strerror(code);
}

// Returns false so that a caller can report and leave in one statement.
bool Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

// Staging and backup names: ".<name>.plenvora-<pid>-<n>.part" and "... .old". The name is cut so
// the whole stays within a file name's 255 bytes.
std::string StagingStem(const std::string& fileName) {
  std::string stem(".");
  // With the leading dot and the 10 bytes added below, the stem has at most 211 bytes, which
  // leaves 44 for the process id, the counter and the suffix.
  stem.append(fileName, 0, 200);
  stem += ".plenvora-";
  return stem;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // An empty search text would match at every position and the loop would not end. The search
  // resumes behind the inserted text, so a replacement that contains the searched text is not
  // replaced again.
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool ProcessIsGone(long pid) {
  // kill takes zero and negative numbers as process groups, and a number above INT_MAX does not
  // fit a pid_t.
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 delivers nothing and only tests for existence. A process of another user fails with
  // EPERM, not ESRCH, and so counts as still running.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes what runs that died left beside target: staging files, and old targets kept aside, which
// go back to their name when the target is missing (the run died between its two renames).
void CleanStale(const fs::path& folder, const std::string& fileName, const std::string& target) {
  const std::string stem = StagingStem(fileName);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name(item->d_name);
    if (!name.starts_with(stem)) continue;
    const bool staging = name.ends_with(".part");
    const bool backup = name.ends_with(".old");
    if (!staging && !backup) continue;
    long pid = 0;
    const char* begin = name.data() + stem.size();
    const auto [end, code] = std::from_chars(begin, name.data() + name.size(), pid);
    // A name goes on only when digits follow the stem, a dash follows the digits and that process
    // has ended. For ".a.obj.plenvora-4711-0.part" the parsed id is 4711. Files of this process
    // and of other live runs are left alone.
    if (code != std::errc{} || end == begin || *end != '-' || !ProcessIsGone(pid)) continue;
    const std::string path = (folder / std::string(name)).string();
    struct stat info {};
    if (backup && ::lstat(target.c_str(), &info) != 0 && errno == ENOENT) {
      ::rename(path.c_str(), target.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

fs::path Resolved(const std::string& path) {
  std::error_code ec;
  // Made absolute first, then resolved as far as the path exists, with the rest kept as text. This
  // lets two spellings of a file that is not there yet, such as out.obj and ./out.obj, compare
  // equal.
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  return fs::weakly_canonical(absolute, ec).lexically_normal();
}

struct TargetCheck {
  std::string error;  // "" when the target may be written
  std::string target;  // the file that is replaced (links followed)
  bool exists = false;
  // Filled by stat and meaningful only when exists is true.
  struct stat info {};
};

// Stops at the first problem and creates nothing, so it can be called long before writing.
// Messages use the path as the user gave it, even when a link led elsewhere.
TargetCheck CheckTarget(const std::string& asked) {
  TargetCheck check;
  if (asked.empty()) {
    check.error = "no output file given";
    return check;
  }
  check.target = asked;
  struct stat link {};
  // lstat looks at the link itself, where stat would already follow it. canonical follows the
  // whole chain and fails when the end is missing.
  if (::lstat(asked.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    const fs::path real = fs::canonical(asked, ec);
    if (ec) {
      check.error = asked + ": is a link to a missing file; not written";
      return check;
    }
    check.target = real.string();
  }
  if (::stat(check.target.c_str(), &check.info) == 0) {
    check.exists = true;
    if (S_ISDIR(check.info.st_mode)) {
      check.error = asked + ": is a folder, not a file";
      return check;
    }
    if (!S_ISREG(check.info.st_mode)) {
      check.error = asked + ": exists and is not a regular file (a device, pipe or socket); not replaced";
      return check;
    }
  } else if (errno != ENOENT) {
    // A missing file is fine, as it will be created. Other errors mean nothing is known about the
    // target, so it is refused.
    check.error = asked + ": cannot be reached (" + Reason(errno) + ")";
    return check;
  }
  fs::path folder = fs::path(check.target).parent_path();
  // A bare name such as out.obj has an empty parent path, which stands for the current folder.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    check.error = asked + ": folder " + folder.string() + " does not exist";
    return check;
  }
  // Creating the staging file and renaming it need rights on the folder, not on the old file.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    check.error = asked + ": folder " + folder.string() + " is not writable (" + Reason(errno) + ")";
    return check;
  }
  return check;
}

bool WriteAll(const std::string& path, std::string_view contents, std::string* error) {
  // Without O_CREAT, since Write has already created the file; one that vanished in between is
  // reported instead of being made again.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return Fail(error, path + ": cannot open for writing (" + Reason(errno) + ")");
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so data and left advance by what was accepted. A call
    // interrupted before it wrote anything is repeated.
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      // Kept because close may change errno.
      const int code = errno;
      ::close(fd);
      return Fail(error, path + ": write failed (" + Reason(code) + ")");
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // A full disk can surface only at fsync or close.
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return Fail(error, path + ": write failed (" + Reason(code) + ")");
  }
  if (::close(fd) != 0) return Fail(error, path + ": write failed (" + Reason(errno) + ")");
  return true;
}

}  // namespace

std::string CheckOutputTarget(const std::string& path) {
  return CheckTarget(path).error;
}

OutputSet::~OutputSet() {
  for (Entry& entry : entries_) Discard(entry);
}

// The file is unlinked while its slot is still held, so a signal in between still finds the name.
// Unlinking a staging file that was never created just fails, without effect.
void OutputSet::Discard(Entry& entry) {
  ::unlink(entry.staging.c_str());
  ReleaseSlot(entry.slot);
  entry.slot = -1;
  entry.written = false;
}

OutputSet::Entry* OutputSet::Find(const std::string& target) {
  for (Entry& entry : entries_) {
    // Compares the text given to Add, so Write must be called with the same spelling.
    if (entry.asked == target) return &entry;
  }
  return nullptr;
}

void OutputSet::ProtectInput(const std::string& path, std::string role) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return;
  // Device and inode identify the file itself, so hard links and other spellings match too. Add
  // compares only with inputs known by then, so inputs are registered before outputs.
  inputs_.push_back({path, std::move(role), info.st_dev, info.st_ino});
}

bool OutputSet::Add(const std::string& asked, std::string* error) {
  TargetCheck check = CheckTarget(asked);
  if (!check.error.empty()) return Fail(error, check.error);
  if (check.exists) {
    for (const Input& input : inputs_) {
      if (input.device == check.info.st_dev && input.inode == check.info.st_ino) {
        return Fail(error, asked + ": is " + input.role + " " + input.path + "; not overwritten");
      }
    }
  }
  const fs::path resolved = Resolved(check.target);
  for (const Entry& entry : entries_) {
    struct stat other {};
    // Existing files are compared by identity, which also finds hard links. When either file is
    // missing there is no inode to compare, and the resolved names decide.
    const bool same = check.exists && ::stat(entry.target.c_str(), &other) == 0
                          ? other.st_dev == check.info.st_dev && other.st_ino == check.info.st_ino
                          : Resolved(entry.target) == resolved;
    if (same) return Fail(error, asked + ": is also the output " + entry.asked + "; each output needs a file of its own");
  }

  // Shared by all sets of the process, so two sets for the same target still get different staging
  // names.
  static std::atomic<unsigned> counter{0};
  const fs::path path(check.target);
  const std::string fileName = path.filename().string();
  const std::string stem = StagingStem(fileName) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  Entry entry;
  entry.asked = asked;
  entry.target = check.target;
  entry.staging = (path.parent_path() / (stem + ".part")).string();
  entry.backup = (path.parent_path() / (stem + ".old")).string();
  // The slot is taken before the staging file exists, so from its creation on a signal can remove
  // it.
  entry.slot = ClaimSlot(entry.staging);
  if (entry.slot < 0) return Fail(error, asked + ": too many outputs at once, or a path too long for a staging name");
  CleanStale(path.parent_path(), fileName, check.target);
  entries_.push_back(std::move(entry));
  return true;
}

bool OutputSet::Write(const std::string& target, const FileWriter& write, std::string* error) {
  Entry* entry = Find(target);
  if (entry == nullptr) return Fail(error, target + ": not an output of this run");
  // Cleared before anything else, so when a second Write for this output fails, Commit refuses the
  // set instead of using the earlier result.
  entry->written = false;
  ::unlink(entry->staging.c_str());
  // O_EXCL makes the creation fail if anything, even a link, has taken the name since the unlink.
  // The umask narrows the mode 0666 as for an ordinary new file.
  const int fd = ::open(entry->staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return Fail(error, target + ": cannot create a staging file beside it (" + Reason(errno) + ")");
  }
  ::close(fd);
  std::string writeError;
  // An empty writer counts as a failure. After a failed write the slot stays claimed and the entry
  // stays in the set, so Write may be tried again.
  if (!write || !write(entry->staging, &writeError)) {
    ::unlink(entry->staging.c_str());
    return Fail(error, writeError.empty() ? target + ": write failed" : Replace(writeError, entry->staging, target));
  }
  entry->written = true;
  return true;
}

bool OutputSet::Write(const std::string& target, std::string_view contents, std::string* error) {
  return Write(
      target, [&](const std::string& staging, std::string* writeError) { return WriteAll(staging, contents, writeError); },
      error);
}

bool OutputSet::Commit(std::string* error) {
  CommitGuard guard;
  // What was done to each target so far; rollBack reads it to undo exactly that much.
  struct Step {
    bool hadOld = false;
    bool linked = false;   // the old target has a second name at backup
    bool movedAside = false;  // the old target was renamed to backup
    bool replaced = false;
    mode_t mode = 0;
  };
  std::vector<Step> steps(entries_.size());
  std::string problem;
  auto rollBack = [&] {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& entry = entries_[i];
      const Step& step = steps[i];
      if (step.replaced && !step.hadOld) ::unlink(entry.target.c_str());
      // A backup is renamed back only when the target is gone or holds the new file. When the
      // target is merely linked, both names are the same file, and rename would then do nothing
      // and leave the backup behind; that case unlinks the backup instead.
      if ((step.replaced && step.hadOld) || step.movedAside) {
        ::rename(entry.backup.c_str(), entry.target.c_str());
      } else if (step.linked) {
        ::unlink(entry.backup.c_str());
      }
    }
    // Staging files already renamed no longer exist under that name, so discarding them only frees
    // their slots.
    for (Entry& entry : entries_) Discard(entry);
    entries_.clear();
    return Fail(error, problem);
  };

  // This pass changes nothing on disk, so an unwritten output or an unsuitable target is found
  // before any file is touched.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.written) {
      problem = entry.asked + ": was not written; nothing was replaced";
      return rollBack();
    }
    struct stat info {};
    // Looked up again instead of relying on Add, since the file may have appeared, vanished or
    // been restored by CleanStale since then.
    if (::lstat(entry.target.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) {
        problem = entry.asked + ": is no longer a regular file; nothing was replaced";
        return rollBack();
      }
      steps[i].hadOld = true;
      steps[i].mode = info.st_mode & 07777;
    }
  }
  // The old targets keep a second name until every new one is in place.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    Step& step = steps[i];
    if (!step.hadOld) continue;
    // A link is preferred because the target keeps its name throughout; after the fallback rename
    // the name is missing until the new file takes it.
    if (::link(entry.target.c_str(), entry.backup.c_str()) == 0) {
      step.linked = true;
    } else if (::rename(entry.target.c_str(), entry.backup.c_str()) == 0) {
      step.movedAside = true;
    } else {
      problem = entry.asked + ": the old file cannot be kept aside (" + Reason(errno) + "); nothing was replaced";
      return rollBack();
    }
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    Step& step = steps[i];
    // Done before the rename, so the new file takes the target's name with the old permissions
    // already requested.
    if (step.hadOld) ::chmod(entry.staging.c_str(), step.mode);
    if (::rename(entry.staging.c_str(), entry.target.c_str()) != 0) {
      problem = entry.asked + ": cannot be replaced (" + Reason(errno) + "); every output was put back as it was";
      return rollBack();
    }
    step.replaced = true;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (steps[i].hadOld) ::unlink(entries_[i].backup.c_str());
    ReleaseSlot(entries_[i].slot);
  }
  // The slots were released above and may belong to another set by now, so the destructor must
  // find no entries to discard.
  entries_.clear();
  return true;
}

bool WriteFileAtomically(const std::string& path, const FileWriter& write, std::string* error) {
  OutputSet set;
  // The chain stops at the first failure, and the set's destructor then removes the staging file.
  return set.Add(path, error) && set.Write(path, write, error) && set.Commit(error);
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
  OutputSet set;
  return set.Add(path, error) && set.Write(path, contents, error) && set.Commit(error);
}

}  // namespace cli
