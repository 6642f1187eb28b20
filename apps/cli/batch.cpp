/*
 * Runs the program once per input file as child processes, a limited number at a time, and sums up
 * their results. ListBatch expands folders into items and refuses lists in which one file would be
 * written twice or an input overwritten; RunBatch expects such a checked list. It starts children
 * with Spawn, gathers their stderr and progress through pipes in a single poll loop, and collects
 * each child once both its pipes have ended. Afterwards it reads the reports the children wrote
 * and prints the table and summary.json in input order.
 */
#include "apps/cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <system_error>

#include "apps/cli/atomicfile.h"
#include "apps/cli/meshformats.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the children
// run with the same environment.
extern char** environ;

namespace cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

bool HasMeshExtension(const fs::path& path) {
  // MeshFormatOfPath needs a place for the format; only its answer matters here.
  MeshFormat format = MeshFormat::kObj;
  return MeshFormatOfPath(path.string(), format);
}

// A child being run: its process, the read ends of its stderr and progress pipes, what came so far.
struct Child {
  // Index into both job.items and the results, so a child that finishes out of order still fills
  // its own row.
  std::size_t item = 0;
  pid_t pid = -1;
  int errFd = -1;
  int progressFd = -1;
  std::string errText;
  std::string progressText;
  int percent = 0;
  Clock::time_point start;
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // The -1 makes a second call harmless, and poll ignores negative descriptors, so a closed pipe
  // can stay in its list.
  fd = -1;
}

// Reads what a non-blocking pipe has; false at its end (or on an error, which ends it too).
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A read of 0 bytes is the end of the pipe. An empty but open pipe gives EAGAIN and returns
      // true, so the caller keeps it. Bytes read before the end are already in into.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
}

// The last complete "PERCENT\n" line the child wrote; an unfinished line waits for the next read.
void ParseProgress(Child& child) {
  const std::string& text = child.progressText;
  const std::size_t end = text.rfind('\n');
  if (end == std::string::npos) return;
  // For "10\n25\n3" end is 5 and previous is 2, so the line "25" is read and "3" is kept. The test
  // for end == 0 matters because end - 1 would wrap round and make rfind search the whole text.
  const std::size_t previous = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const std::size_t begin = previous == std::string::npos ? 0 : previous + 1;
  int percent = 0;
  // A line that is not a number leaves the old percentage in place.
  if (std::sscanf(text.substr(begin, end - begin).c_str(), "%d", &percent) == 1) child.percent = std::clamp(percent, 0, 100);
  child.progressText.erase(0, end + 1);
}

// Starts the child for one item: this program with the batch's own arguments and the item named,
// stdout to /dev/null, stderr and fd 3 (progress) into pipes.
bool Spawn(const BatchJob& job, std::size_t item, Child& child, std::string& error) {
  // Starting from -1 lets the cleanup tell which ends were opened when the second pipe fails.
  int errPipe[2] = {-1, -1};
  int progressPipe[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of the children, apart from the copies made on
  // purpose below. Otherwise a later child would inherit the write ends of an earlier one's pipes,
  // and those would not end until both had exited.
  if (::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(progressPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    for (int fd : {errPipe[0], errPipe[1], progressPipe[0], progressPipe[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(progressPipe[0], F_SETFL, O_NONBLOCK);
  std::vector<std::string> args{job.executable};
  args.insert(args.end(), job.arguments.begin(), job.arguments.end());
  args.insert(args.end(), {kBatchInputOption, job.items[item].input, kProgressFdOption, "3"});
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete before this loop and stay
  // unchanged until the child is started.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The copy made by dup2 does not carry close-on-exec, so stderr and descriptor 3 stay open in
  // the new program.
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, progressPipe[1], 3);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, which is why the message below
  // uses spawned.
  const int spawned = posix_spawn(&pid, job.executable.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent then closes its own write ends, whether or not the child started. While it held
  // them, the read ends could not report an end and the child would not be collected.
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  ::close(progressPipe[1]);
  if (spawned != 0) {
    ::close(errPipe[0]);
    ::close(progressPipe[0]);
    error = "cannot start " + job.executable + ": " + std::strerror(spawned);
    return false;
  }
  child = Child{item, pid, errPipe[0], progressPipe[0], {}, {}, 0, Clock::now()};
  return true;
}

// The child's stderr lines, each without the "plenvora: " every message starts with.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // The prefix is 10 characters long. RunBatch puts it back when it passes the lines on, and the
    // table and summary use the text without it.
    if (line.rfind("plenvora: ", 0) == 0) line.erase(0, 10);
    lines.push_back(line);
  }
  return lines;
}

// One progress line for the whole batch, rewritten in place.
class BatchBar {
 public:
  BatchBar(std::ostream& err, bool show) : err_(err), show_(show) {}
  void Draw(std::size_t done, std::size_t total, double fraction) {
    if (!show_) return;
    constexpr int kWidth = 30;
    // fraction must lie between 0 and 1, or one of the repeat counts below goes negative. At 0.5
    // the bar has 15 of 30 places filled and shows 50%.
    const int filled = static_cast<int>(std::lround(fraction * kWidth));
    std::string line = "plenvora: [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " + std::to_string(done) +
                       "/" + std::to_string(total) + " files " + std::to_string(std::lround(fraction * 100.0)) + "%";
    // The poll loop calls this each round, so an unchanged line is not written again. After Clear
    // shown_ is 0 and the same line is drawn anew.
    if (shown_ > 0 && line == last_) return;
    last_ = line;
    const std::size_t width = line.size();
    // Spaces cover the tail of a longer earlier line. shown_ counts the text without this padding,
    // as the spaces leave nothing to erase.
    line.append(shown_ > width ? shown_ - width : 0, ' ');
    err_ << '\r' << line << std::flush;
    shown_ = width;
  }
  // Clears the bar so a message can be printed on its own line.
  void Clear() {
    if (shown_ == 0) return;
    err_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
  }

 private:
  std::ostream& err_;
  bool show_;
  std::size_t shown_ = 0;
  std::string last_;
};

const char* StatusWord(int status) {
  switch (status) {
    case kExitOk:
      return "ok";
    case kExitGates:
      return "gates";
    default:
      return "failed";
  }
}

// A quality figure of a written report, NaN when it has none.
double QualityOf(const Json& report, const char* name) {
  // A report that could not be parsed is not an object and so gives NaN, which Fixed prints as
  // "-".
  if (!report.is_object() || !report.contains("quality")) return std::nan("");
  const Json& quality = report["quality"];
  return quality.contains(name) && quality[name].is_number() ? quality[name].get<double>() : std::nan("");
}

std::string Fixed(double value, int digits) {
  if (!std::isfinite(value)) return "-";
  std::ostringstream out;
  out << std::fixed << std::setprecision(digits) << value;
  return out.str();
}

}  // namespace

bool IsBatch(const std::vector<std::string>& inputs) {
  std::error_code ec;
  // A folder makes a batch even if it holds a single mesh; one plain file does not, and neither
  // does an empty list.
  return inputs.size() > 1 || (inputs.size() == 1 && fs::is_directory(inputs[0], ec));
}

BatchItem MakeBatchItem(const std::string& input, const std::string& folder, bool seamsBeside) {
  const fs::path in(input);
  BatchItem item;
  item.input = input;
  MeshFormat format = MeshFormat::kObj;
  const bool written = MeshFormatOfPath(input, format) && CanWriteMeshFormat(format);
  // The input's extension is kept, as it was spelled, when its format can be written, and becomes
  // .obj otherwise. With the folder out, a/chair.obj gives out/chair.obj and the report
  // out/chair.json. The input's own folder is dropped, which is why ListBatch has to look for
  // clashes.
  item.output = (fs::path(folder) / (in.stem().string() + (written ? in.extension().string() : ".obj"))).string();
  item.report = (fs::path(folder) / (in.stem().string() + ".json")).string();
  if (seamsBeside) {
    fs::path seams = in;
    seams.replace_extension(".seams");
    std::error_code ec;
    // The seams file is sought beside the input, so a/chair.obj looks for a/chair.seams. Without
    // one the item simply has no seams.
    if (fs::is_regular_file(seams, ec)) item.seams = seams.string();
  }
  return item;
}

Outcome ListBatch(const std::vector<std::string>& inputs, const std::string& folder, bool seamsBeside,
                  std::vector<BatchItem>& items) {
  items.clear();
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) {
      // A named file is taken whatever its extension and even if it is missing, so a problem with
      // it shows up as that item's failure and does not stop the batch here.
      items.push_back(MakeBatchItem(input, folder, seamsBeside));
      continue;
    }
    std::vector<std::string> found;
    // Subfolders are not entered. An error while stepping ends the loop with ec set, and the check
    // below then refuses the folder instead of using a partial list.
    for (fs::directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (it->is_regular_file(typeError) && HasMeshExtension(it->path())) found.push_back(it->path().string());
    }
    if (ec) return Outcome::Fail(input + ": cannot list the folder: " + ec.message());
    // Directory order is unspecified, so sorting makes the batch order repeatable. The order of
    // the given inputs themselves is kept.
    std::sort(found.begin(), found.end());
    for (const std::string& file : found) items.push_back(MakeBatchItem(file, folder, seamsBeside));
  }
  // The message reads inputs.front(), so inputs must not be empty.
  if (items.empty()) return Outcome::Fail("no mesh files in " + inputs.front() + " (" + MeshFormatList() + ")");
  // summary.json is the batch's own file; no input may write it or another input's outputs, nor
  // overwrite an input.
  auto key = [](const std::string& path) {
    std::error_code ec;
    // Resolves links and dots as far as the path exists and keeps the rest, because the output
    // folder may be created only later by RunBatch.
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).lexically_normal().string();
  };
  std::map<std::string, std::string> given;
  for (const BatchItem& item : items) {
    // This also catches a file that is named directly and found again through its folder.
    if (!given.emplace(key(item.input), item.input).second) return Outcome::Usage(item.input + " is given twice");
  }
  // The empty owner stands for the batch itself and selects the other wording in the refusal
  // below.
  std::map<std::string, std::string> writers{{key((fs::path(folder) / "summary.json").string()), ""}};
  for (const BatchItem& item : items) {
    // Both files count: a/chair.obj and b/chair.obj would share an output, and chair.obj and
    // chair.ply share at least the report chair.json. In either case the second item is refused
    // before anything runs.
    for (const std::string* path : {&item.output, &item.report}) {
      const std::string written = key(*path);
      if (auto input = given.find(written); input != given.end()) {
        return Outcome::Usage(item.input + " would write over the input " + input->second);
      }
      auto [it, inserted] = writers.emplace(written, item.input);
      if (!inserted) {
        return Outcome::Usage(item.input + " would write " + *path + ", which " +
                              (it->second.empty() ? "the batch's summary is" : it->second + " writes too"));
      }
    }
  }
  return {};
}

int RunBatch(const BatchJob& job, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // Makes one level only, so the parent must exist. The check that follows tests for the folder
  // itself, as one that was already there is fine.
  fs::create_directory(job.folder, ec);
  if (!fs::is_directory(job.folder, ec)) {
    err << "plenvora: " << job.folder << ": cannot make the output folder\n";
    return kExitFailure;
  }
  const std::size_t total = job.items.size();
  std::vector<BatchResult> results(total);
  std::vector<Child> running;
  std::size_t next = 0;
  std::size_t done = 0;
  BatchBar bar(err, job.progress && !job.quiet);
  // With a limit below 1 no child would start and the loop below would never end.
  const Int32 jobs = std::max<Int32>(1, job.jobs);

  // Called once both pipes have ended, so errText is complete. Waiting here takes the child's exit
  // status and frees its process entry; the bar is cleared before any text goes to the same
  // stream.
  auto finish = [&](Child& child) {
    int wstatus = 0;
    while (::waitpid(child.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    BatchResult& result = results[child.item];
    result.seconds = std::chrono::duration<double>(Clock::now() - child.start).count();
    const std::vector<std::string> lines = Lines(child.errText);
    if (WIFEXITED(wstatus)) {
      // A child's usage error counts as a failure of its item, so the exit status for bad usage
      // does not appear in the batch's results.
      result.status = WEXITSTATUS(wstatus) == kExitUsage ? kExitFailure : WEXITSTATUS(wstatus);
      // The last line is taken as the item's message. After a success it may be a mere warning, so
      // the table and the summary leave it out then.
      if (!lines.empty()) result.message = lines.back();
    } else {
      result.status = kExitFailure;
      const int signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
      result.message = job.items[child.item].input + ": the run was killed by signal " + std::to_string(signal) +
                       " (" + (signal > 0 ? ::strsignal(signal) : "unknown") + ")";
    }
    // Makes sure an item that did not succeed has some text, even if the child ended without a
    // word.
    if (result.status != kExitOk && result.message.empty()) {
      result.message = job.items[child.item].input + ": failed with exit status " + std::to_string(result.status);
    }
    // Everything the run said (warnings and its failure) goes on, named by its file already.
    bar.Clear();
    for (const std::string& line : lines) err << "plenvora: " << line << '\n';
    if (!WIFEXITED(wstatus)) err << "plenvora: " << result.message << '\n';
    ++done;
    if (!job.progress && !job.quiet) {
      err << "plenvora: [" << done << "/" << total << "] " << job.items[child.item].input << ": "
          << StatusWord(result.status) << '\n';
    }
    CloseFd(child.errFd);
    CloseFd(child.progressFd);
  };

  while (next < total || !running.empty()) {
    // Fills the free places. An item that cannot be started is recorded and counted as done but
    // takes no place, so the loop goes straight on to the next one.
    while (static_cast<Int32>(running.size()) < jobs && next < total) {
      Child child;
      std::string error;
      if (!Spawn(job, next, child, error)) {
        results[next] = {kExitFailure, job.items[next].input + ": " + error, 0.0};
        bar.Clear();
        err << "plenvora: " << results[next].message << '\n';
        ++done;
      } else {
        running.push_back(std::move(child));
      }
      ++next;
    }
    // Nothing runs only when all remaining starts failed; next has then reached total and the
    // outer condition ends the loop.
    if (running.empty()) continue;

    // Rebuilt each round because finished children are erased. Child i owns entries 2 * i and 2 *
    // i + 1, which the loop below relies on.
    std::vector<pollfd> fds;
    for (const Child& child : running) {
      fds.push_back({child.errFd, POLLIN, 0});
      fds.push_back({child.progressFd, POLLIN, 0});
    }
    // The time limit of 250 ms brings the loop round even when no child writes. After an
    // interrupted poll revents is still 0 everywhere, so nothing is read in that round.
    if (::poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < running.size(); ++i) {
      Child& child = running[i];
      const pollfd& errPoll = fds[2 * i];
      const pollfd& progressPoll = fds[2 * i + 1];
      // A hangup can come without POLLIN, and it takes a read to collect what is left and see the
      // end, so all three flags lead to Drain.
      if (child.errFd >= 0 && (errPoll.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Drain(child.errFd, child.errText)) {
        CloseFd(child.errFd);
      }
      if (child.progressFd >= 0 && (progressPoll.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!Drain(child.progressFd, child.progressText)) CloseFd(child.progressFd);
        // Parsed even when the pipe has just closed, as the final lines may have come with its
        // end.
        ParseProgress(child);
      }
    }
    // A child whose pipes both ended has exited (or is about to): collect it.
    for (auto it = running.begin(); it != running.end();) {
      if (it->errFd < 0 && it->progressFd < 0) {
        finish(*it);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    double fraction = static_cast<double>(done);
    // Each running child adds its share of one file. Two done of four, with two more at 50%, give
    // (2 + 1) / 4 = 0.75. Finished children were erased above and count only through done.
    for (const Child& child : running) fraction += child.percent / 100.0;
    bar.Draw(done, total, fraction / static_cast<double>(total));
  }
  bar.Clear();

  // The summary: a table on out, summary.json in the folder.
  Json summary = Json::array();
  std::size_t width = 4;
  for (const BatchItem& item : job.items) width = std::max(width, item.input.size());
  out << std::left << std::setw(static_cast<int>(width)) << "file" << "  status  islands  flipped  angle p95  packing  seconds\n";
  int status = kExitOk;
  std::size_t failed = 0, gated = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const BatchItem& item = job.items[i];
    const BatchResult& result = results[i];
    Json report;
    // Only these two outcomes stand for a written report. After a failure the path may still hold
    // the report of an earlier run, which must not be shown as this one's.
    if (result.status == kExitOk || result.status == kExitGates) {
      std::ifstream in(item.report, std::ios::binary);
      // With exceptions turned off, a missing or broken report gives a value that is not an
      // object, and the figures then appear as "-".
      report = Json::parse(in, nullptr, false);
    }
    const bool wrote = report.is_object();
    const std::size_t islands = wrote && report.contains("islands") ? report["islands"].size() : 0;
    out << std::left << std::setw(static_cast<int>(width)) << item.input << "  " << std::setw(6)
        << StatusWord(result.status) << std::right;
    if (result.status == kExitOk || result.status == kExitGates) {
      out << "  " << std::setw(7) << (wrote ? std::to_string(islands) : "-") << "  " << std::setw(7)
          << Fixed(QualityOf(report, "flippedTriangles"), 0) << "  " << std::setw(9)
          << Fixed(QualityOf(report, "angleDistortionP95"), 3) << "  " << std::setw(7)
          << Fixed(QualityOf(report, "packingEfficiency"), 3) << "  " << std::setw(7) << Fixed(result.seconds, 2);
      if (result.status == kExitGates) out << "  " << result.message;
    } else {
      out << "  " << result.message;
    }
    out << '\n';
    // A list of pairs that start with strings becomes a JSON object, and the ordered type keeps
    // the keys in this order in the file.
    Json entry{{"input", item.input}, {"status", StatusWord(result.status)}, {"exitStatus", result.status}};
    if (result.status == kExitOk || result.status == kExitGates) {
      entry["output"] = item.output;
      entry["report"] = item.report;
    }
    if (!result.message.empty() && result.status != kExitOk) entry["message"] = result.message;
    entry["seconds"] = result.seconds;
    summary.push_back(std::move(entry));
    if (result.status == kExitGates) ++gated;
    if (result.status != kExitOk && result.status != kExitGates) ++failed;
  }
  out << std::flush;
  // A failure outranks a missed gate, so the gate status means that all files were processed.
  if (failed > 0) {
    status = kExitFailure;
  } else if (gated > 0) {
    status = kExitGates;
  }
  std::string error;
  const std::string summaryPath = (fs::path(job.folder) / "summary.json").string();
  // File names and messages may hold bytes that are not valid UTF-8. The default handler would
  // throw on them; this one puts a replacement character in their place.
  if (!WriteFileAtomically(summaryPath, summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", &error)) {
    err << "plenvora: " << error << '\n';
    status = kExitFailure;
  }
  // The closing line is held back only for a quiet batch without problems. Of 10 files with 1
  // failed and 2 gated it reports 7 as unwrapped.
  if (!job.quiet || status != kExitOk) {
    err << "plenvora: " << total - failed - gated << " of " << total << " files unwrapped";
    if (gated > 0) err << ", " << gated << " missed a quality gate";
    if (failed > 0) err << ", " << failed << " failed";
    err << "; reports in " << job.folder << '\n';
  }
  return status;
}

}  // namespace cli
