// Writes every golden message as a file into the given directory: the seed
// corpus of the decoder's fuzz target; with "structures" also the
// structure messages, the seeds of the markup and JSON decoders.
//   vexa_make_corpus fuzz/vexa_decoder/corpus
//   vexa_make_corpus fuzz/vexa_json_decoder/corpus structures
#include <cstdio>
#include <fstream>
#include <string>

#include "Goldens.h"
#include "StructureMessages.h"

namespace {

bool writeMessage(const std::string& file, const VexaTestKit::Bytes& message) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(message.data()),
            static_cast<std::streamsize>(message.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "structures")) {
    std::fprintf(stderr, "usage: %s DIRECTORY [structures]\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  for (const VexaTestKit::Golden& golden : VexaTestKit::goldenMessages())
    if (!writeMessage(directory + "/" + golden.name, golden.message)) return 1;
  if (argc == 3)
    for (const VexaTestKit::StructureMessage& m : VexaTestKit::structureMessages())
      if (!writeMessage(directory + "/" + m.name, m.message)) return 1;
  return 0;
}
