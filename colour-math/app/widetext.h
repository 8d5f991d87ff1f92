// Conversions between the programs' wide texts and the UTF-8 texts the
// colour engine takes.
#pragma once

#include <string>
#include <string_view>

namespace widetext {

// UTF-8 of a wide text; a code point that is no Unicode scalar value (a
// lone surrogate, a value above 0x10FFFF) becomes U+FFFD.
std::string ToUtf8(const std::wstring &text);

// The wide text of UTF-8 bytes; false (out unchanged) when the bytes are
// not well-formed UTF-8.
bool FromUtf8(const std::string &utf8, std::wstring &out);

// Whether the bytes are well-formed UTF-8.
bool IsWellFormedUtf8(std::string_view utf8);

// The text of a file's bytes: a byte-order mark selects UTF-8, UTF-16 or
// UTF-32 (either byte order); without one the bytes are UTF-8. false (out
// unchanged) when the bytes are not well-formed in that encoding.
bool DecodeText(const std::string &bytes, std::wstring &out);

}  // namespace widetext
