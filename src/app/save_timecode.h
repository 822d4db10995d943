#pragma once
// The file name the save dialog proposes for the copy of sourcePath with time
// code: "<name without extension and trailing number> with Time Code.avi"
// (extension: the copy's, ".y4m" or ".yuv" for those files), shortened to what
// the file system takes.
#include <string>

std::string ProposedTimecodeFileName(const std::string& sourcePath, const std::string& extension = ".avi");
