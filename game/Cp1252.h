#pragma once
// The bet file's character set.
#include <string>
#include <string_view>

// The bet file is Windows-1252 text, one byte per character, so its columns are byte columns.

// Converts UTF-8 text to Windows-1252. False, with `cp1252` unspecified, when the text is not
// valid UTF-8 or holds a character that Windows-1252 lacks (C1 controls count as lacking).
bool Utf8ToCp1252(std::string_view utf8, std::string& cp1252);

// True when the name can stand on one line of the bet file: it converts to Windows-1252 and
// holds no control character (line breaks, tabs, NUL, DEL). The empty name is writable.
bool IsWritableName(std::string_view utf8);

// IsWritableName that also gives the name's Windows-1252 bytes.
bool NameToCp1252(std::string_view utf8, std::string& cp1252);
