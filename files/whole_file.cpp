#include "whole_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];

// The temporary files that exist now, each a copy of its name owned here
// (a Pending record's string moves when the vector grows), or null. The
// signal handler reads them, so they change only while those signals are
// blocked.
constexpr std::size_t max_temporaries = 16;
char* volatile temporaries[max_temporaries];
std::size_t temporary_count = 0;
struct sigaction previous_actions[signal_count];
bool installed[signal_count];

// Removes the temporary files, then lets the signal end the process as it
// would have: the action was reset to the default on entry, and the signal,
// blocked while this runs, arrives again once it returns.
extern "C" void remove_temporaries_and_reraise(int signal_number)
{
    const int saved = errno;
    for (std::size_t k = 0; k < max_temporaries; k++)
        if (temporaries[k]) unlink(temporaries[k]);
    raise(signal_number);
    errno = saved;
}

// Blocks the cleanup signals on this thread while it lives.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked()
    {
        sigset_t block;
        sigemptyset(&block);
        for (int s : cleanup_signals) sigaddset(&block, s);
        pthread_sigmask(SIG_BLOCK, &block, &saved_);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// Called with the signals blocked, when the first temporary file appears.
// A signal the program ignores or handles itself is left to it.
void install_cleanup()
{
    for (std::size_t k = 0; k < signal_count; k++) {
        installed[k] = false;
        if (sigaction(cleanup_signals[k], nullptr, &previous_actions[k]) != 0 ||
            previous_actions[k].sa_handler != SIG_DFL || (previous_actions[k].sa_flags & SA_SIGINFO))
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_temporaries_and_reraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        installed[k] = sigaction(cleanup_signals[k], &action, nullptr) == 0;
    }
}

// Called with the signals blocked, when the last temporary file is gone.
void remove_cleanup()
{
    for (std::size_t k = 0; k < signal_count; k++)
        if (installed[k]) sigaction(cleanup_signals[k], &previous_actions[k], nullptr);
}

// Both with the signals blocked: the handler's list of temporary files.
bool watch(const std::string& temporary)
{
    for (std::size_t k = 0; k < max_temporaries; k++) {
        if (temporaries[k]) continue;
        char* copy = strdup(temporary.c_str());
        if (!copy) return false;
        if (temporary_count++ == 0) install_cleanup();
        temporaries[k] = copy;
        return true;
    }
    errno = EMFILE;
    return false;
}

void forget(const std::string& temporary)
{
    for (std::size_t k = 0; k < max_temporaries; k++) {
        char* name = temporaries[k];
        if (!name || temporary != name) continue;
        temporaries[k] = nullptr;
        std::free(name);
        if (--temporary_count == 0) remove_cleanup();
        return;
    }
}

}  // namespace

WholeFiles::~WholeFiles()
{
    discard();
}

bool WholeFiles::add(const std::string& path)
{
    // What is at the path now decides how it is written: a folder would
    // refuse the rename only at the end, a device or a FIFO must not be
    // replaced by a file.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return add_in_place(path);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    files_.reserve(files_.size() + 1);
    Pending file{path, path + ".XXXXXX", -1};
    const CleanupSignalsBlocked blocked;
    file.fd = mkstemp(file.temporary.data());
    if (file.fd < 0) return false;
    if (!watch(file.temporary)) {
        const int reason = errno;
        ::close(file.fd);
        unlink(file.temporary.c_str());
        errno = reason;
        return false;
    }
    files_.push_back(file);
    return true;
}

bool WholeFiles::add_in_place(const std::string& path)
{
    // Opening a FIFO waits for its reader, as a shell's redirection does.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
        ::close(fd);
        errno = EEXIST;
        return false;
    }
    files_.push_back(Pending{path, std::string(), fd});
    return true;
}

bool WholeFiles::write(std::size_t index, const std::vector<unsigned char>& bytes)
{
    const bool saved = append(index, bytes);
    const int reason = errno;
    const bool closed = close(index);
    if (saved && !closed) return false;
    errno = reason;
    return saved && closed;
}

bool WholeFiles::append(std::size_t index, const std::vector<unsigned char>& bytes)
{
    const Pending& file = files_.at(index);
    if (file.fd < 0) {
        errno = EBADF;
        return false;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WholeFiles::close(std::size_t index)
{
    Pending& file = files_.at(index);
    if (file.fd < 0) {
        errno = EBADF;
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    // A device or a FIFO written in place keeps its own.
    const mode_t mask = umask(0);
    umask(mask);
    const bool moded = file.temporary.empty() || fchmod(file.fd, 0666 & ~mask) == 0;
    const int reason = errno;
    const bool closed = ::close(file.fd) == 0;
    file.fd = -1;
    if (moded && !closed) return false;
    errno = reason;
    return moded;
}

bool WholeFiles::publish()
{
    for (const Pending& file : files_)
        if (file.fd >= 0) {
            errno = EBADF;
            return false;
        }
    // The one thing that stops a rename within its folder is a folder at
    // the path, and a device or a FIFO made there since the file was added
    // must not be replaced; looked for before the first rename, so that
    // either stops them all.
    for (const Pending& file : files_) {
        struct stat info;
        if (!file.temporary.empty() && stat(file.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            discard();
            errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
            return false;
        }
    }
    const CleanupSignalsBlocked blocked;
    while (!files_.empty()) {
        const Pending& file = files_.front();
        if (!file.temporary.empty() && std::rename(file.temporary.c_str(), file.path.c_str()) != 0) {
            const int reason = errno;
            discard();
            errno = reason;
            return false;
        }
        forget(file.temporary);
        files_.erase(files_.begin());
    }
    return true;
}

void WholeFiles::discard()
{
    const int saved = errno;
    const CleanupSignalsBlocked blocked;
    for (const Pending& file : files_) {
        if (file.fd >= 0) ::close(file.fd);
        if (file.temporary.empty()) continue;
        unlink(file.temporary.c_str());
        forget(file.temporary);
    }
    files_.clear();
    errno = saved;
}

bool write_file_whole(const std::string& path, const std::vector<unsigned char>& bytes)
{
    WholeFiles file;
    return file.add(path) && file.write(0, bytes) && file.publish();
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool same_destination(const std::string& a, const std::string& b)
{
    if (same_file(a, b)) return true;
    // Made absolute first: of a relative path that does not exist yet,
    // weakly_canonical keeps the relative spelling.
    const auto resolved = [](const std::string& path, std::error_code& failed) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, failed), failed);
    };
    std::error_code failed_a, failed_b;
    const std::filesystem::path x = resolved(a, failed_a), y = resolved(b, failed_b);
    return !failed_a && !failed_b && x == y;
}
