#pragma once

#include <filesystem>
#include <string>

namespace eng {

/// Opens a file of the data folder with the POSIX `flags` (O_RDONLY, O_WRONLY | O_CREAT | ...)
/// and `mode`, never through a symbolic link as the last part of the path, and only when it is a
/// regular file: a link, a folder, a pipe or a device in its place is refused (a pipe would also
/// block the game). Returns the descriptor (close-on-exec, blocking), or -1 with the reason in
/// `error` ("not a regular file" for an entry of another kind).
int openDataFile(const std::filesystem::path& path, int flags, std::string& error, unsigned mode = 0644);

/// The reason `openDataFile` gives for an entry that is not a regular file.
inline constexpr const char* kNotRegularFile = "not a regular file";

}  // namespace eng
