// Test fixtures for FAT images: runs mkfs.fat, the mtools commands and
// fsck.fat on image files (as programs with argument lists, never through
// a shell) and makes deterministic file contents. For tests, benchmarks and
// seed generation only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace FatFixtures {

struct ToolRun {
  int status = -1;     // exit status; -1 when the program could not run
  std::string output;  // standard output
  std::string errors;  // standard error
  bool ok() const { return status == 0; }
};

// Runs the program (looked up on PATH) with the arguments.
ToolRun run(const std::vector<std::string>& argv);

// mkfs.fat -C: a new image file of kib KiB with the given FAT type
// (12, 16 or 32), 512-byte sectors and fixed volume id, plus extra options.
ToolRun makeImage(const std::filesystem::path& image, int fatBits, unsigned kib,
                  const std::vector<std::string>& extra = {});
// A new image file in dir, named after its type and a running number;
// empty when mkfs.fat failed (its messages in *errors).
std::filesystem::path newImage(const std::filesystem::path& dir, int fatBits, unsigned kib,
                               const std::vector<std::string>& extra = {},
                               std::string* errors = nullptr);
// Copies content into the image as dosPath ("::/DIR/NAME"), replacing a
// file of that name.
ToolRun copyIn(const std::filesystem::path& image, const std::string& content,
               const std::string& dosPath);
ToolRun makeDir(const std::filesystem::path& image, const std::string& dosPath);
// mdir -b: one path per line.
ToolRun listBare(const std::filesystem::path& image, const std::string& dosPath);
ToolRun listLong(const std::filesystem::path& image, const std::string& dosPath);
// mtype: the file's bytes on standard output.
ToolRun typeFile(const std::filesystem::path& image, const std::string& dosPath);
// fsck.fat -n: status 0 when the volume has no faults.
ToolRun check(const std::filesystem::path& image);

// n bytes of a pattern that differs from sector to sector.
std::string pattern(std::size_t n, std::uint32_t seed);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
bool writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Where things lie in a FAT image, read straight from its boot sector (a
// fixture's own reading, independent of the layer under test; it trusts
// the image).
struct Layout {
  int bits = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t fatStart = 0;
  std::uint32_t fatCount = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t rootStart = 0;
  std::uint32_t rootEntries = 0;
  std::uint32_t rootCluster = 0;
  std::uint32_t dataStart = 0;
  std::uint32_t clusterCount = 0;
};
Layout layoutOf(const std::vector<std::uint8_t>& image);
std::size_t clusterOffset(const Layout& l, std::uint32_t cluster);
// Byte offset of the entry with the padded 8.3 name in the directory
// bytes at dirOffset, or std::string::npos.
std::size_t findEntry(const std::vector<std::uint8_t>& image, const Layout& l,
                      std::size_t dirOffset, std::size_t dirBytes, const char name11[11]);
std::size_t findRootEntry(const std::vector<std::uint8_t>& image, const Layout& l,
                          const char name11[11]);
std::uint32_t entryCluster(const std::vector<std::uint8_t>& image, const Layout& l,
                           std::size_t entry);
void setEntryCluster(std::vector<std::uint8_t>& image, const Layout& l, std::size_t entry,
                     std::uint32_t cluster);
std::uint32_t fatEntry(const std::vector<std::uint8_t>& image, const Layout& l,
                       std::uint32_t cluster);
// Sets the entry in every FAT copy.
void setFatEntry(std::vector<std::uint8_t>& image, const Layout& l, std::uint32_t cluster,
                 std::uint32_t value);

// Sparse images, the input form of the FAT image fuzz target: a 4-byte
// little-endian sector count, then records of a 4-byte little-endian
// sector number and that sector's 512 bytes (the last record may be cut
// short). Only sectors that are not all zero are written.
std::vector<std::uint8_t> encodeSparse(const std::vector<std::uint8_t>& image);
// The image of at most maxSectors sectors; records beyond it are dropped.
std::vector<std::uint8_t> decodeSparse(const std::uint8_t* data, std::size_t size,
                                       std::uint32_t maxSectors);

}  // namespace FatFixtures
