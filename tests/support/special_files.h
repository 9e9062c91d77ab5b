// Things at an output's path that are not regular files, for the tests that
// an output never replaces one: a device node like /dev/null and a socket.
// Each maker returns false when this machine cannot make it, so that the
// test is skipped.
#ifndef TESTS_SPECIAL_FILES_H
#define TESTS_SPECIAL_FILES_H

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

/// A character device node that is the machine's null device, with its mode
/// (0666, past the umask); it needs root and a folder not mounted nodev.
inline bool make_null_device(const std::string& path)
{
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || chmod(path.c_str(), 0666) != 0) return false;
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

/// A Unix socket bound at `path` (its descriptor closed; the node stays).
inline bool make_socket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return bound;
}

/// Whether `path` is a character device node of the null device, mode 0666.
inline bool is_null_device(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3) &&
           (info.st_mode & 07777) == 0666;
}

#endif
