#pragma once

#include <cstddef>
#include <string>

namespace rk {

// The label of the first bytes' signature, e.g. "PNG" or "ZIP (E)", independently of the file's
// extension; "[ERROR] UNRECOGNIZED" for unreadable, empty or unknown files (Targa files carry
// no leading signature, so they are normally unrecognised). Informational only: it names the
// type in the console's debug lines and decides nothing.
std::string IdentifyFileType(const std::string& path);

// The label for the given leading bytes (at most the first 20 are looked at).
std::string IdentifyLeadingBytes(const unsigned char* bytes, size_t count);

inline constexpr const char* kUnrecognizedFileType = "[ERROR] UNRECOGNIZED";

}  // namespace rk
