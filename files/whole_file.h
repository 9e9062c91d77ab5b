// Writing output files whole or not at all, for the programs (the stereo
// program's maps, maxflow_solve's source side): a failed or interrupted write
// never leaves a truncated file where an older one was.
#ifndef FILES_WHOLE_FILE_H
#define FILES_WHOLE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

/// The output files of one run, written whole or not at all, and together.
/// Each file's temporary file is created beside it when the file is added,
/// so a missing folder or a missing permission shows before the work that
/// fills it; the files appear at their paths only when every one of them is
/// complete (publish()). Until then an older file at a path stays as it
/// was, and a symbolic link there is replaced on publishing, not followed.
/// A character device or a FIFO at a path (also through a link) is never
/// replaced: it is written in place as the bytes come, so /dev/null
/// discards an output and a FIFO's reader gets it.
/// A SIGINT, SIGTERM or SIGHUP that ends the process while temporary files
/// exist removes them first (unless the program handles or ignores the
/// signal); so does the destructor, for every file not published.
class WholeFiles {
public:
    WholeFiles() = default;
    ~WholeFiles();
    WholeFiles(const WholeFiles&) = delete;
    WholeFiles& operator=(const WholeFiles&) = delete;

    /// Creates the temporary file of `path` (or opens the device or FIFO
    /// there) and returns true; false, with errno set, when it cannot be
    /// created (EISDIR: `path` is a folder; EEXIST: something else that is
    /// not a file, such as a block device or a socket).
    bool add(const std::string& path);
    /// Fills the temporary file of the `index`-th added path (from 0) with
    /// `bytes` and closes it; false, with errno set, when any part of it
    /// could not be written (disk full, file size limit).
    bool write(std::size_t index, const std::vector<unsigned char>& bytes);
    /// Adds `bytes` to the end of the temporary file of the `index`-th added
    /// path, which stays open for more; false, with errno set, when any part
    /// of them could not be written. close() completes the file.
    bool append(std::size_t index, const std::vector<unsigned char>& bytes);
    /// Closes the temporary file of the `index`-th added path, filled by
    /// append(); false, with errno set, when it cannot be completed.
    bool close(std::size_t index);
    /// Renames every temporary file onto its path; all must be written.
    /// false, with errno set, when one cannot be renamed, and then every
    /// temporary file not yet renamed is removed. The renames stay in the
    /// folders the files were made in, so only a folder (EISDIR) or a
    /// device, a FIFO or a socket made at a path since it was added (EEXIST)
    /// stops one; all paths are looked at before the first rename, so a
    /// rename fails after another succeeded only when one appears meanwhile.
    bool publish();

private:
    struct Pending {
        std::string path, temporary;  // temporary: empty when written in place
        int fd;                       // -1 once written and closed
    };
    bool add_in_place(const std::string& path);
    void discard();

    std::vector<Pending> files_;
};

/// Writes `bytes` to `path` as a WholeFiles of one file; false, with errno
/// set, when any part of the file could not be written (no such folder, no
/// permission, disk full).
bool write_file_whole(const std::string& path, const std::vector<unsigned char>& bytes);

/// Whether `a` and `b` name the same existing file (through links too).
bool same_file(const std::string& a, const std::string& b);

/// Whether writing `a` and writing `b` would reach one file: the same
/// existing file, or one path not yet created, however each is spelled
/// (`./x`, `dir/../x`, through a linked folder).
bool same_destination(const std::string& a, const std::string& b);

#endif
