// Test fixtures for FAT images (FatFixtures.h): child processes with their
// output captured through pipes.
#include "FatFixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace FatFixtures {

// Builds FAT volumes by running external programs, then reads and patches their raw bytes in
// memory. The volume commands each build an argument list and hand it to run, which forks,
// collects both output streams and waits for the exit status. The byte-level functions work on a
// whole image held in a vector: layoutOf must come first, since the directory and FAT functions
// take its Layout to turn sectors and clusters into offsets. encodeSparse and decodeSparse convert
// such a vector to and from a compact form that leaves out zero sectors.
ToolRun run(const std::vector<std::string>& argv) {
  ToolRun result;
  if (argv.empty()) return result;
  int out[2];
  int err[2];
  // Close-on-exec keeps the original pipe ends out of the started program. The copies that dup2
  // makes on 1 and 2 don't inherit the flag, so those stay open across the exec.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  std::vector<char*> args;
  // The pointers borrow from argv's strings, which outlive the exec. Building the list before the
  // fork leaves the child with nothing to allocate.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard input comes from /dev/null, so a tool that asks a question reads end of file
    // instead of waiting on the terminal.
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execvp(args[0], args.data());
    // Reached only when execvp fails, for example for a program not on PATH; the caller then sees
    // status 127. _exit skips the parent's exit handlers and its copied stdio buffers.
    _exit(127);
  }
  // The parent must drop its write ends: while one is open, read never reports end of file and the
  // loop below would not finish.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  // Both pipes are drained together. Reading one to its end first could deadlock once the child
  // fills the other and blocks writing to it.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int remaining = 2;
  while (remaining > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished stream drops out while the other goes
        // on.
        fds[i].fd = -1;
        --remaining;
      }
    }
  }
  int status = 0;
  // Reaps the child. One ended by a signal has no exit status, so result.status keeps its -1.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

ToolRun makeImage(const std::filesystem::path& image, int fatBits, unsigned kib,
                  const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"mkfs.fat", "-C",     "-F", std::to_string(fatBits),
                                   "-S",       "512",    "-i", "12345678",
                                   "-n",       "TESTVOL"};
  // The extra options go before the image path and the size in KiB, which are positional and come
  // last.
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(image.string());
  argv.push_back(std::to_string(kib));
  return run(argv);
}

std::filesystem::path newImage(const std::filesystem::path& dir, int fatBits, unsigned kib,
                               const std::vector<std::string>& extra, std::string* errors) {
  // One counter serves all FAT types and directories for the life of the process, so names run
  // like fat12-1.img, fat16-2.img.
  static int count = 0;
  const auto image =
      dir / ("fat" + std::to_string(fatBits) + "-" + std::to_string(++count) + ".img");
  const ToolRun r = makeImage(image, fatBits, kib, extra);
  if (errors) *errors = r.errors;
  return r.ok() ? image : std::filesystem::path();
}

ToolRun copyIn(const std::filesystem::path& image, const std::string& content,
               const std::string& dosPath) {
  const std::filesystem::path host = image.string() + ".in";
  {
    // The inner scope closes the stream, which flushes the content to disk before mcopy opens the
    // host file.
    std::ofstream f(host, std::ios::binary | std::ios::trunc);
    f << content;
  }
  ToolRun r = run({"mcopy", "-o", "-i", image.string(), host.string(), dosPath});
  std::filesystem::remove(host);
  return r;
}

ToolRun makeDir(const std::filesystem::path& image, const std::string& dosPath) {
  return run({"mmd", "-i", image.string(), dosPath});
}

ToolRun listBare(const std::filesystem::path& image, const std::string& dosPath) {
  return run({"mdir", "-b", "-i", image.string(), dosPath});
}

ToolRun listLong(const std::filesystem::path& image, const std::string& dosPath) {
  return run({"mdir", "-i", image.string(), dosPath});
}

ToolRun typeFile(const std::filesystem::path& image, const std::string& dosPath) {
  return run({"mtype", "-i", image.string(), dosPath});
}

ToolRun check(const std::filesystem::path& image) {
  return run({"fsck.fat", "-n", image.string()});
}

// A xorshift generator, so the same seed gives the same bytes and a shorter result is a prefix of
// a longer one. The sector index is mixed in as well: bytes 512 to 1023 are XORed with 1.
std::string pattern(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>((x >> 8) ^ (i / 512));
  }
  return s;
}

// Opens at the end so that tellg gives the size. An unreadable file and an empty one both give an
// empty vector.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return {};
  return bytes;
}

bool writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Decodes little-endian boot sector fields; at() throws when the image is too short to hold them.
Layout layoutOf(const std::vector<std::uint8_t>& image) {
  auto u16 = [&](std::size_t o) {
    return static_cast<std::uint32_t>(image.at(o) | (image.at(o + 1) << 8));
  };
  auto u32 = [&](std::size_t o) { return u16(o) | (u16(o + 2) << 16); };
  Layout l;
  l.sectorsPerCluster = image.at(13);
  l.fatStart = u16(14);
  l.fatCount = image.at(16);
  l.rootEntries = u16(17);
  // The 16-bit total and FAT size are zero when the value is kept in the 32-bit field instead.
  const std::uint32_t total = u16(19) ? u16(19) : u32(32);
  l.fatSectors = u16(22) ? u16(22) : u32(36);
  l.rootStart = l.fatStart + l.fatCount * l.fatSectors;
  // Root entries take 32 bytes each. With fatStart 1, two FATs of 9 sectors and 224 root entries,
  // the root starts at sector 19 and the data at 19 + 14 = 33. FAT32 has no fixed root area, so
  // there both starts coincide.
  l.dataStart = l.rootStart + l.rootEntries * 32 / 512;
  l.clusterCount = (total - l.dataStart) / l.sectorsPerCluster;
  // The FAT type follows from the cluster count alone: 4084 clusters is still FAT12, 4085 is
  // FAT16.
  l.bits = l.clusterCount < 4085 ? 12 : l.clusterCount < 65525 ? 16 : 32;
  l.rootCluster = l.bits == 32 ? u32(44) : 0;
  return l;
}

// Data clusters are numbered from 2, so smaller numbers must not be passed. With dataStart 33 and
// one sector per cluster, cluster 5 lies at (33 + 3) * 512 = 18432.
std::size_t clusterOffset(const Layout& l, std::uint32_t cluster) {
  return (std::size_t{l.dataStart} + std::size_t{cluster - 2} * l.sectorsPerCluster) * 512;
}

std::size_t findEntry(const std::vector<std::uint8_t>& image, const Layout& l,
                      std::size_t dirOffset, std::size_t dirBytes, const char name11[11]) {
  for (std::size_t o = dirOffset; o + 32 <= dirOffset + dirBytes && o + 32 <= image.size();
       o += 32) {
    // A zero first byte marks the end of the directory; no entry in use follows it.
    if (image[o] == 0) break;
    if (std::equal(name11, name11 + 11, image.begin() + static_cast<std::ptrdiff_t>(o))) return o;
  }
  (void)l;
  return std::string::npos;
}

std::size_t findRootEntry(const std::vector<std::uint8_t>& image, const Layout& l,
                          const char name11[11]) {
  // On FAT32 the root is a cluster chain, and only its first cluster is searched: 16 entries at
  // one sector per cluster.
  if (l.bits == 32)
    return findEntry(image, l, clusterOffset(l, l.rootCluster), l.sectorsPerCluster * 512u, name11);
  return findEntry(image, l, std::size_t{l.rootStart} * 512, l.rootEntries * 32u, name11);
}

std::uint32_t entryCluster(const std::vector<std::uint8_t>& image, const Layout& l,
                           std::size_t entry) {
  std::uint32_t c = image.at(entry + 26) | (image.at(entry + 27) << 8);
  // FAT32 keeps the upper 16 bits of the cluster number apart from the lower ones, at offset 20.
  if (l.bits == 32)
    c |= static_cast<std::uint32_t>(image.at(entry + 20) | (image.at(entry + 21) << 8)) << 16;
  return c;
}

void setEntryCluster(std::vector<std::uint8_t>& image, const Layout& l, std::size_t entry,
                     std::uint32_t cluster) {
  image.at(entry + 26) = static_cast<std::uint8_t>(cluster);
  image.at(entry + 27) = static_cast<std::uint8_t>(cluster >> 8);
  if (l.bits == 32) {
    image.at(entry + 20) = static_cast<std::uint8_t>(cluster >> 16);
    image.at(entry + 21) = static_cast<std::uint8_t>(cluster >> 24);
  }
}

// Reads the first FAT copy only.
std::uint32_t fatEntry(const std::vector<std::uint8_t>& image, const Layout& l,
                       std::uint32_t cluster) {
  const std::size_t fat = std::size_t{l.fatStart} * 512;
  if (l.bits == 12) {
    // Two FAT12 entries share three bytes. Entry 5 starts at byte 5 + 2 = 7 and, being odd, takes
    // the upper 12 bits of the word there; an even entry takes the lower 12.
    const std::size_t o = fat + cluster + cluster / 2;
    const std::uint32_t w = image.at(o) | (image.at(o + 1) << 8);
    return (cluster & 1) ? w >> 4 : w & 0xFFF;
  }
  if (l.bits == 16) return image.at(fat + cluster * 2) | (image.at(fat + cluster * 2 + 1) << 8);
  // A FAT32 entry uses 28 bits; the top four are reserved and masked off.
  const std::size_t o = fat + std::size_t{cluster} * 4;
  return (image.at(o) | (image.at(o + 1) << 8) | (image.at(o + 2) << 16) |
          (static_cast<std::uint32_t>(image.at(o + 3)) << 24)) &
         0x0FFFFFFF;
}

void setFatEntry(std::vector<std::uint8_t>& image, const Layout& l, std::uint32_t cluster,
                 std::uint32_t value) {
  for (std::uint32_t copy = 0; copy < l.fatCount; ++copy) {
    const std::size_t fat = (std::size_t{l.fatStart} + std::size_t{copy} * l.fatSectors) * 512;
    if (l.bits == 12) {
      const std::size_t o = fat + cluster + cluster / 2;
      std::uint32_t w = image.at(o) | (image.at(o + 1) << 8);
      // Keeps the four bits that belong to the neighbouring entry: the low ones for an odd
      // cluster, the high ones for an even one.
      w = (cluster & 1) ? (w & 0x000F) | (value << 4) : (w & 0xF000) | (value & 0xFFF);
      image.at(o) = static_cast<std::uint8_t>(w);
      image.at(o + 1) = static_cast<std::uint8_t>(w >> 8);
    } else {
      const std::size_t width = l.bits / 8;
      for (std::size_t i = 0; i < width; ++i)
        image.at(fat + cluster * width + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }
}

namespace {
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
  // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

// Whole sectors only; a trailing part of fewer than 512 bytes is left out. Three sectors with only
// the last one non-zero encode to 4 + 4 + 512 = 520 bytes.
std::vector<std::uint8_t> encodeSparse(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> out;
  const std::size_t sectors = image.size() / 512;
  put32(out, static_cast<std::uint32_t>(sectors));
  for (std::size_t s = 0; s < sectors; ++s) {
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(s * 512);
    if (std::all_of(begin, begin + 512, [](std::uint8_t b) { return b == 0; })) continue;
    put32(out, static_cast<std::uint32_t>(s));
    out.insert(out.end(), begin, begin + 512);
  }
  return out;
}

std::vector<std::uint8_t> decodeSparse(const std::uint8_t* data, std::size_t size,
                                       std::uint32_t maxSectors) {
  if (size < 4) return {};
  // Capping the count bounds the allocation whatever the input claims.
  const std::uint32_t sectors = std::min(get32(data), maxSectors);
  std::vector<std::uint8_t> image(std::size_t{sectors} * 512, 0);
  // A sector number with no data after it is ignored. If a number repeats, the later record
  // overwrites the earlier one.
  for (std::size_t at = 4; at + 4 < size;) {
    const std::uint32_t sector = get32(data + at);
    at += 4;
    // A last record cut short fills only the start of its sector; the rest stays zero.
    const std::size_t n = std::min<std::size_t>(512, size - at);
    if (sector < sectors)
      std::copy(data + at, data + at + n, image.begin() + std::ptrdiff_t{sector} * 512);
    at += n;
  }
  return image;
}

}  // namespace FatFixtures
