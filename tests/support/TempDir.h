// Scratch directories (removed with everything in it when the object
// goes) and small file helpers for the test programs.
#pragma once

#include <filesystem>
#include <string>

#include "scratch/ScratchDir.h"

namespace TestSupport {

using TempDir = Scratch::ScratchDir;  // TempDir() makes <tmp>/holvine-scratch-<pid>-XXXXXX

// Whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);

// The source tree and the build tree of the project (from the test
// environment, with the compiled-in folders as fall-back).
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

}  // namespace TestSupport
