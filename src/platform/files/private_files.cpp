#include "platform/files/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool is_folder(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_missing(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

} // namespace

bool create_private_folders(const std::filesystem::path& folder, std::error_code& error)
{
    error.clear();
    if (folder.empty() || is_folder(folder))
        return false;
    std::filesystem::path parent = folder.parent_path();
    // "a/b/" names "a/b": its parent is "a", not "a/b".
    if (!folder.has_filename())
        return create_private_folders(parent, error);
    // Anything else in the parent's place is for mkdir to report.
    if (!parent.empty() && parent != folder && is_missing(parent)) {
        create_private_folders(parent, error);
        if (error)
            return false;
    }
    if (::mkdir(folder.c_str(), private_folder_mode) == 0)
        return true;
    int failure = errno;
    if (failure == EEXIST) {
        // Another process may have made it in the meantime; anything else in
        // its place is no folder, as std::filesystem reports it.
        if (is_folder(folder))
            return false;
        failure = ENOTDIR;
    }
    error = std::error_code(failure, std::generic_category());
    return false;
}

int open_private_file(const std::filesystem::path& path, int flags)
{
    return ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, private_file_mode);
}

} // namespace platform
