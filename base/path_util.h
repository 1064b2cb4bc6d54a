#pragma once

#include <string>
#include <string_view>

#include "base/text_case.h"

namespace rk {

// The platform's path separator; every folder text of the program ends with it.
inline constexpr char kPathSeparator = '/';

// `folder` with one trailing separator (unchanged when it already ends with one).
std::string WithTrailingSeparator(std::string_view folder);

// The file part of a path (after the last separator).
std::string FileNamePart(std::string_view path);

// The folder part of a path, up to and including the last separator; "" when there is none.
std::string FolderPart(std::string_view path);

// The file part without its extension: everything from the last dot on is removed.
std::string NameWithoutExtension(std::string_view path);

// The extension after the last dot of the file part, without the dot; "" when there is none.
std::string ExtensionOf(std::string_view path);

// `folder` with links, "." and ".." resolved and a trailing separator; empty when that fails.
std::string ResolvedFolder(const std::string& folder);

enum class PathKind { kMissing, kFile, kFolder };
PathKind KindOf(const std::string& path);

}  // namespace rk
