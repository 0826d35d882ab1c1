// MD5 digest of a file's whole content.
#pragma once

#include <string>

#include "util/file_path.h"

// 32 lowercase hexadecimal digits; false when the file cannot be opened or
// the read buffer cannot be allocated. The file is opened sharing read,
// write and delete, so a file another process has open can be hashed.
bool FileDigest(const FilePath& path, std::string* hex);
// The digest, or "" on failure.
std::string FileDigestText(const FilePath& path);
