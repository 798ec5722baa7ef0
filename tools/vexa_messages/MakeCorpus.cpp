// Writes every golden message as a file into the given directory: the seed
// corpus of the decoder's fuzz target.
//   vexa_make_corpus fuzz/vexa_decoder/corpus
#include <cstdio>
#include <fstream>
#include <string>

#include "Goldens.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const VexaTestKit::Golden& golden : VexaTestKit::goldenMessages()) {
    const std::string file = std::string(argv[1]) + "/" + golden.name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(golden.message.data()),
              static_cast<std::streamsize>(golden.message.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
