// SHA-256, for the short fixed-length keys under which long announcement ids are remembered.
#pragma once

#include <string>
#include <string_view>

namespace news {

// The SHA-256 digest of bytes, as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace news
