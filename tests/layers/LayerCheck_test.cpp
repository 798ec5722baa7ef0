// The layering check on fixture trees: a small src/ of three floors (low,
// mid, high) and a nested library, each case adding the includes and
// dependency lists it needs; the check's report lines and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Runs the layering check as a separate Python process on small source trees written to a
// temporary folder, and compares its exit status and output lines. A case is a set of files laid
// over a common base tree that passes; the merged tree is written out, the check runs on its root,
// and the result comes back as an Outcome. Status 0 means nothing to report, 1 means there are
// report lines, and 2 means the tree has no libraries. A status of -1 is not the check's own: the
// process could not be started or did not exit normally.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;  // standard output
};

std::string library(const std::string& name, const std::string& sources,
                    const std::string& deps = "", const std::string& privateDeps = "") {
  std::string text =
      "# Fixture library.\nholvine_library(" + name + " WRAPPER\n  SOURCES " + sources;
  // An outside target is added to each non-empty DEPS list, so the passing trees also show that
  // such a name is not reported as an unknown library. An empty list leaves the keyword out
  // altogether.
  if (!deps.empty()) text += "\n  DEPS " + deps + " Boost::headers";
  if (!privateDeps.empty()) text += "\n  PRIVATE_DEPS " + privateDeps;
  return text + ")\n";
}

// low <- mid <- high, and low/fat with a fake beside it.
Files baseTree() {
  // Paths are relative to the root, and each library folder has its own CMakeLists.txt. The mid
  // library names its sources through a variable, so its files cannot be found by reading the
  // list. The file outside.h lies directly in src, in no library folder, and its include of high
  // must bring no report. The fat library does not depend on low although its folder is nested
  // there, so an include of low/Low.h from it is an offence.
  return {
      {"src/low/CMakeLists.txt", library("holvine_low", "Low.cpp")},
      {"src/low/Low.h", "#pragma once\n"},
      {"src/low/Low.cpp", "// Low.\n#include \"low/Low.h\"\n\n#include <vector>\n"},
      {"src/low/fat/CMakeLists.txt",
       library("holvine_lowfat", "Fat.cpp") +
           library("holvine_lowfat_fake", "Fat_fake.cpp", "holvine_lowfat")},
      {"src/low/fat/Fat.h", "#pragma once\n"},
      {"src/low/fat/Fat.cpp", "#include \"low/fat/Fat.h\"\n"},
      {"src/low/fat/Fat_fake.h", "#include \"low/fat/Fat.h\"\n"},
      {"src/low/fat/Fat_fake.cpp", "#include \"low/fat/Fat_fake.h\"\n"},
      {"src/mid/CMakeLists.txt", library("holvine_mid", "${mid_sources}", "holvine_low")},
      {"src/mid/Mid.h", "#pragma once\n#include \"low/Low.h\"\n"},
      {"src/mid/Mid.cpp", "#include \"mid/Mid.h\"\n"},
      {"src/high/CMakeLists.txt", library("holvine_high", "High.cpp", "holvine_mid")},
      {"src/high/High.h", "#pragma once\n"},
      {"src/high/High.cpp", "#include \"high/High.h\"\n#include \"mid/Mid.h\"\n"},
      {"src/outside.h", "#include \"high/High.h\"\n"},
  };
}

Outcome runCheck(const fs::path& root) {
  // The quotes keep paths with spaces in one piece for the shell. Error output is dropped, so a
  // test sees just the report lines and the status.
  const std::string command = std::string("'") + HOLVINE_PYTHON + "' '" + HOLVINE_LAYER_CHECK +
                              "' '" + root.string() + "' 2>/dev/null";
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return outcome;
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the process and returns its raw wait status, so it comes after the output has
  // been read to the end. The exit code has to be extracted from that status; a process ended by a
  // signal has none and gives -1.
  const int raw = ::pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines(output);
  // getline drops the line break and makes no extra empty line after the last one, so empty output
  // gives an empty list.
  for (std::string line; std::getline(lines, line);) outcome.lines.push_back(line);
  return outcome;
}

Outcome checkTree(const Files& changes) {
  Files files = baseTree();
  // A change replaces the whole file or adds a new one; it is never merged with the base text. The
  // line numbers in a report therefore count within the text given in the case.
  for (const auto& [path, text] : changes) files[path] = text;
  TestSupport::TempDir dir;
  for (const auto& [path, text] : files) {
    // The map holds files alone, so their folders are made here; a folder that already exists is
    // no error.
    fs::create_directories((dir.path() / path).parent_path());
    TestSupport::writeFile(dir.path() / path, text);
  }
  // The check runs while dir is still in scope, since the returned Outcome is complete before
  // local objects are destroyed.
  return runCheck(dir.path());
}

struct Case {
  const char* name;
  Files changes;
  // The start of each report line ("file:line: #include ..."), in order;
  // none when the tree passes.
  std::vector<std::string> reports;
};

// Permission follows the DEPS lists, passing through public dependencies but not private ones.
// With low as a private dependency of mid, Mid.cpp may include low/Low.h, while High.cpp, which
// depends on mid, may not. A library has no right to a nested library or to the fake beside it
// unless it depends on that target by name.
TEST(LayerCheck, ReportsEachForbiddenIncludeWithItsLine) {
  const Case cases[] = {
      {"the base tree, with a transitive include from the top", {}, {}},
      {"an upward include",
       {{"src/low/Low.cpp", "// Low.\n#include \"low/Low.h\"\n#include \"high/High.h\"\n"}},
       {"src/low/Low.cpp:3: #include \"high/High.h\": holvine_low may not use holvine_high"}},
      {"an upward include in a header of a globbed library",
       {{"src/mid/Mid.h", "#pragma once\n\n#include \"high/High.h\"\n"}},
       {"src/mid/Mid.h:3: #include \"high/High.h\": holvine_mid may not use holvine_high"}},
      {"an upward include written relative to the file",
       {{"src/low/Low.h", "#pragma once\n#  include \"../mid/Mid.h\"\n"}},
       {"src/low/Low.h:2: #include \"../mid/Mid.h\": holvine_low may not use holvine_mid"}},
      {"an upward include in angle brackets",
       {{"src/low/Low.h", "#pragma once\n#include <mid/Mid.h>\n"}},
       {"src/low/Low.h:2: #include <mid/Mid.h>: holvine_low may not use holvine_mid"}},
      {"a header that does not exist in a library folder",
       {{"src/low/Low.h", "#pragma once\n#include \"high/Gone.h\"\n"}},
       {"src/low/Low.h:2: #include \"high/Gone.h\""}},
      {"a private dependency does not pass on",
       {{"src/mid/CMakeLists.txt", library("holvine_mid", "Mid.cpp", "", "holvine_low")},
        {"src/mid/Mid.h", "#pragma once\n"},
        {"src/mid/Mid.cpp", "#include \"mid/Mid.h\"\n#include \"low/Low.h\"\n"},
        {"src/high/High.cpp", "#include \"mid/Mid.h\"\n#include \"low/Low.h\"\n"}},
       {"src/high/High.cpp:2: #include \"low/Low.h\": holvine_high may not use holvine_low"}},
      {"a nested library is not part of its parent folder's",
       {{"src/mid/Mid.cpp", "#include \"mid/Mid.h\"\n#include \"low/fat/Fat.h\"\n"}},
       {"src/mid/Mid.cpp:2: #include \"low/fat/Fat.h\": holvine_mid may not use holvine_lowfat"}},
      {"the fake beside a library belongs to its own target",
       {{"src/mid/CMakeLists.txt", library("holvine_mid", "Mid.cpp", "holvine_low holvine_lowfat")},
        {"src/mid/Mid.cpp",
         "#include \"low/fat/Fat.h\"\n#include \"mid/Mid.h\"\n#include \"low/fat/Fat_fake.h\"\n"}},
       {"src/mid/Mid.cpp:3: #include \"low/fat/Fat_fake.h\": holvine_mid may not use "
        "holvine_lowfat_fake"}},
      {"a commented-out dependency does not count",
       {{"src/low/CMakeLists.txt",
         "holvine_library(holvine_low SOURCES Low.cpp # DEPS holvine_high\n)\n"},
        {"src/low/Low.h", "#pragma once\n#include \"high/High.h\"\n"}},
       {"src/low/Low.h:2: #include \"high/High.h\""}},
      {"every offending line is reported",
       {{"src/low/Low.cpp",
         "#include \"mid/Mid.h\"\n// #include \"high/High.h\"\n"
         "#include \"high/High.h\"\n"},
        {"src/low/fat/Fat.cpp", "#include \"low/fat/Fat.h\"\n#include \"low/Low.h\"\n"}},
       {"src/low/Low.cpp:1: #include \"mid/Mid.h\"", "src/low/Low.cpp:3: #include \"high/High.h\"",
        "src/low/fat/Fat.cpp:2: #include \"low/Low.h\""}},
      {"the wrapper may not include task, protocol or device-base headers, even when its "
       "dependencies reach them; the others may",
       {{"src/tessarine/CMakeLists.txt", library("holvine_tessarine", "Host.cpp")},
        {"src/tessarine/Host.h", "#pragma once\n"},
        {"src/tessarine/Host.cpp", "#include \"tessarine/Host.h\"\n"},
        {"src/tasks/CMakeLists.txt", library("holvine_tasks", "Task.cpp", "holvine_tessarine")},
        {"src/tasks/Task.h", "#pragma once\n#include \"tessarine/Host.h\"\n"},
        {"src/tasks/Task.cpp", "#include \"tasks/Task.h\"\n"},
        {"src/devicebase/CMakeLists.txt",
         library("holvine_devicebase", "Base.cpp", "holvine_tasks")},
        {"src/devicebase/Base.h", "#pragma once\n#include \"tasks/Task.h\"\n"},
        {"src/devicebase/Base.cpp", "#include \"devicebase/Base.h\"\n"},
        {"src/wrapper/CMakeLists.txt",
         library("holvine_wrapper", "Wrapper.cpp Startup.cpp", "holvine_devicebase holvine_mid")},
        {"src/wrapper/Wrapper.h", "#pragma once\n#include \"mid/Mid.h\"\n"},
        {"src/wrapper/Wrapper.cpp",
         "#include \"wrapper/Wrapper.h\"\n#include \"tasks/Task.h\"\n"
         "#include <tessarine/Host.h>\n#include \"devicebase/Base.h\"\n"},
        {"src/wrapper/Startup.cpp", "#include \"wrapper/Wrapper.h\"\n#include \"tasks/Other.h\"\n"}},
       {"src/wrapper/Startup.cpp:2: #include \"tasks/Other.h\": wrapper/ may not include tasks/",
        "src/wrapper/Wrapper.cpp:2: #include \"tasks/Task.h\": wrapper/ may not include tasks/",
        "src/wrapper/Wrapper.cpp:3: #include <tessarine/Host.h>: wrapper/ may not include "
        "tessarine/",
        "src/wrapper/Wrapper.cpp:4: #include \"devicebase/Base.h\": wrapper/ may not include "
        "devicebase/"}},
      {"a dependency on a library no folder declares",
       {{"src/high/CMakeLists.txt",
         library("holvine_high", "High.cpp", "holvine_mid holvine_gone")}},
       {"src/high/CMakeLists.txt:2: holvine_high depends on unknown library holvine_gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = checkTree(c.changes);
    // Compared before the cycle lines are removed, so the status is the one for the full output.
    EXPECT_EQ(outcome.status, c.reports.empty() ? 0 : 1);
    // An upward include closes a cycle as well; those lines are the next
    // test's.
    std::erase_if(outcome.lines, [](const std::string& line) {
      return line.find(": include cycle among ") != std::string::npos;
    });
    // Fatal, because the loop below indexes both lists. It also catches reports that the case does
    // not expect; the printed lines show which.
    ASSERT_EQ(outcome.lines.size(), c.reports.size()) << ::testing::PrintToString(outcome.lines);
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      // rfind with position 0 tests whether the line starts with the wanted text. The rest of the
      // line is free, so some cases leave out the reason after the include.
      EXPECT_EQ(outcome.lines[i].rfind(c.reports[i], 0), 0u)
          << "line: " << outcome.lines[i] << "\nwanted: " << c.reports[i];
    }
  }
}

// Units are a header and the source of the same stem beside it; units that
// reach each other through includes are reported, each include of the
// cycle with its line.
TEST(LayerCheck, ReportsIncludeCycles) {
  // In the first case neither header includes the other. The cycle appears when each source is
  // joined with its header: Mid.cpp includes Other.h, and Other.cpp includes Mid.h. In the chain,
  // B.h names "C.h" without a folder, and the check must resolve it beside B.h to find mid/C. The
  // last case shows that units go by the exact stem: MidMore is not part of Mid, so its include of
  // Mid.h runs one way.
  const Case cases[] = {
      {"a header and its source are one unit: their includes close a cycle",
       {{"src/mid/CMakeLists.txt", library("holvine_mid", "Mid.cpp Other.cpp", "holvine_low")},
        {"src/mid/Other.h", "#pragma once\n"},
        {"src/mid/Other.cpp", "#include \"mid/Other.h\"\n#include \"mid/Mid.h\"\n"},
        {"src/mid/Mid.cpp", "#include \"mid/Mid.h\"\n\n#include \"mid/Other.h\"\n"}},
       {"src/mid/Mid.cpp:3: include cycle among mid/Mid, mid/Other: mid/Mid includes mid/Other",
        "src/mid/Other.cpp:2: include cycle among mid/Mid, mid/Other: mid/Other includes mid/Mid"}},
      {"a chain of three headers",
       {{"src/mid/CMakeLists.txt", library("holvine_mid", "Mid.cpp", "holvine_low")},
        {"src/mid/A.h", "#pragma once\n#include \"mid/B.h\"\n"},
        {"src/mid/B.h", "#pragma once\n#include \"C.h\"\n"},
        {"src/mid/C.h", "#pragma once\n#include \"mid/A.h\"\n"}},
       {"src/mid/A.h:2: include cycle among mid/A, mid/B, mid/C: mid/A includes mid/B",
        "src/mid/B.h:2: include cycle among mid/A, mid/B, mid/C: mid/B includes mid/C",
        "src/mid/C.h:2: include cycle among mid/A, mid/B, mid/C: mid/C includes mid/A"}},
      {"a source that includes a header of another stem is no cycle",
       {{"src/mid/CMakeLists.txt", library("holvine_mid", "Mid.cpp MidMore.cpp", "holvine_low")},
        {"src/mid/MidMore.cpp", "#include \"mid/Mid.h\"\n"},
        {"src/mid/Mid.h", "#pragma once\n#include \"low/Low.h\"\n"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = checkTree(c.changes);
    EXPECT_EQ(outcome.status, c.reports.empty() ? 0 : 1);
    // Whole lines are compared here, cycle text included, and nothing is filtered out. The
    // includes in these trees are all permitted by the dependency lists, so no other reports mix
    // in.
    ASSERT_EQ(outcome.lines, c.reports);
  }
}

// A writable object of the process is reported unless the check's list
// names it; constants, functions, thread-local and class-local objects are
// not objects of the process.
TEST(LayerCheck, ReportsWritableProcessWideObjects) {
  const std::string code =
      "// Globals.\n"
      "#include \"low/Low.h\"\n"
      "\n"
      "#include <atomic>\n"
      "#include <mutex>\n"
      "\n"
      "namespace low {\n"
      "namespace {\n"
      "int gCount = 0;\n"
      "std::atomic<bool> gFlag{false};\n"
      "const char* gName = \"name\";\n"
      "}  // namespace\n"
      "const int kLimit = 4;\n"
      "constexpr int kOther = 5;\n"
      "const char* const kText = \"text\";\n"
      "static const int kTable[] = {1, 2};\n"
      "thread_local int tDepth = 0;\n"
      "int twice(int value);\n"
      "struct Point { int x = 0; int y{0}; };\n"
      "int counter() {\n"
      "  static std::mutex mutex;\n"
      "  static const int kStep = 1;\n"
      "  int local = 0;\n"
      "  std::lock_guard<std::mutex> lock(mutex);\n"
      "  return local + kStep;\n"
      "}\n"
      "}  // namespace low\n";
  // Only Low.cpp changes, and it includes no other library, so every line of output concerns an
  // object.
  const Outcome outcome = checkTree({{"src/low/Low.cpp", code}});
  EXPECT_EQ(outcome.status, 1);
  // The space after each name makes the match end there, so gCount would not match a longer name.
  // The order is by line as a number: 9 comes before 10, which a comparison as text would reverse.
  const std::vector<std::string> wanted{"src/low/Low.cpp:9: gCount ", "src/low/Low.cpp:10: gFlag ",
                                        "src/low/Low.cpp:11: gName ",
                                        "src/low/Low.cpp:21: mutex "};
  ASSERT_EQ(outcome.lines.size(), wanted.size()) << ::testing::PrintToString(outcome.lines);
  for (std::size_t i = 0; i < wanted.size(); ++i)
    EXPECT_EQ(outcome.lines[i].rfind(wanted[i], 0), 0u) << outcome.lines[i];
}

TEST(LayerCheck, RefusesATreeWithoutLibraries) {
  // Two trees are tried: an empty root without src, then a src folder holding a header but no
  // CMakeLists.txt. Both must give 2. A status of 0 would make a mistyped root look like a tree
  // that passes.
  TestSupport::TempDir dir;
  EXPECT_EQ(runCheck(dir.path()).status, 2);
  fs::create_directories(dir.path() / "src" / "low");
  // The include points upward, yet the result is 2 and not 1: without any declared library there
  // are no layers to judge it by.
  TestSupport::writeFile(dir.path() / "src" / "low" / "Low.h", "#include \"high/High.h\"\n");
  EXPECT_EQ(runCheck(dir.path()).status, 2);
}

}  // namespace
