#include "whole_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int cleanup_signals[] = {SIGINT, SIGTERM};

// The temporary file being written, or null; the signal handler reads it,
// so it changes only while those signals are blocked.
const char* volatile pending_temporary = nullptr;
struct sigaction previous_actions[sizeof cleanup_signals / sizeof cleanup_signals[0]];
bool installed[sizeof cleanup_signals / sizeof cleanup_signals[0]];

// Removes the temporary file, then lets the signal end the process as it
// would have: the action was reset to the default on entry, and the signal,
// blocked while this runs, arrives again once it returns.
extern "C" void remove_temporary_and_reraise(int signal_number)
{
    const int saved = errno;
    if (pending_temporary) unlink(pending_temporary);
    raise(signal_number);
    errno = saved;
}

// Blocks SIGINT and SIGTERM on this thread while it lives.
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

// Called with the signals blocked. A signal the program ignores or handles
// itself is left to it.
void watch_temporary(const char* path)
{
    pending_temporary = path;
    for (std::size_t k = 0; k < sizeof cleanup_signals / sizeof cleanup_signals[0]; k++) {
        installed[k] = false;
        if (sigaction(cleanup_signals[k], nullptr, &previous_actions[k]) != 0 ||
            previous_actions[k].sa_handler != SIG_DFL || (previous_actions[k].sa_flags & SA_SIGINFO))
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_temporary_and_reraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        installed[k] = sigaction(cleanup_signals[k], &action, nullptr) == 0;
    }
}

void forget_temporary()
{
    for (std::size_t k = 0; k < sizeof cleanup_signals / sizeof cleanup_signals[0]; k++)
        if (installed[k]) sigaction(cleanup_signals[k], &previous_actions[k], nullptr);
    pending_temporary = nullptr;
}

}  // namespace

// The bytes go to a new file beside `path` that is renamed onto it only once
// complete, so a failed write leaves any older file whole, and a `path` that
// is a symbolic link is replaced rather than followed.
bool write_file_whole(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::string temporary = path + ".XXXXXX";
    int fd;
    {
        const CleanupSignalsBlocked blocked;
        fd = mkstemp(temporary.data());
        if (fd < 0) return false;
        watch_temporary(temporary.c_str());
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    bool saved = fchmod(fd, 0666 & ~mask) == 0;
    for (std::size_t done = 0; saved && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        saved = n > 0;
        if (saved) done += static_cast<std::size_t>(n);
    }
    saved = close(fd) == 0 && saved;
    const CleanupSignalsBlocked blocked;
    saved = saved && std::rename(temporary.c_str(), path.c_str()) == 0;
    const int reason = errno;
    if (!saved) unlink(temporary.c_str());
    forget_temporary();
    errno = reason;
    return saved;
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
