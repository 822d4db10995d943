#pragma once
// File names: directory and name, numbered sequences, the time code copy's name.
// Both '/' and '\' separate directories, so names written on either platform split.
#include <string>

// Directory (with its separator) and file name; a path without separator is both.
void SplitPath(const std::string& path, std::string& directory, std::string& fileName);

// Base before a trailing number, the number, and the lower-cased extension.
// Gives the number plus 1, or 0 without a number; without an extension the
// outputs are left untouched.
int SplitSequenceName(const std::string& path, std::string& base, std::string& extension);

// "<path without extension and trailing digits, one '_' dropped> with Time Code.avi"
// (or the extension given). A name without extension keeps its whole file
// name as the base.
std::string ProposeTimecodeName(const std::string& sourcePath, const std::string& extension = ".avi");
