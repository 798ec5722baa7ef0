/* A C host of libHolvineWrapper.so: loads the library with dlopen, as the
 * desktop application does, and runs one probe of the exported interface
 * under misuse: calls before start-up and after shut-down, a second
 * start-up, start-up and shut-down from several threads, the process
 * locale, directories that have no valid encoding and log names that leave
 * the data directory. A probe passes when every call answers its failure
 * result or start-up stops with a clean error.
 *
 * Usage: HostProbes_test <library> <configuration source directory> <probe>
 * Exit status: 0 passed, 1 failed, 77 skipped. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "HolvineApi.h"

typedef void (*InitMacFn)(const char*, const char*, const char*, HolvineDeviceFoundCB,
                          HolvineDeviceLostCB, HolvineLogProgressCB, HolvineFlashProgressCB,
                          HolvineOperationDoneCB);
typedef void (*InitWinFn)(const wchar_t*, const wchar_t*, const char*, HolvineDeviceFoundCB,
                          HolvineDeviceLostCB, HolvineLogProgressCB, HolvineFlashProgressCB,
                          HolvineOperationDoneCB);

static struct {
  InitMacFn initMac;
  InitWinFn initWin;
  void (*deinit)(void);
  void (*loadLogs)(void);
  void (*saveSettingsToDevice)(void);
  void (*savePlansToDevice)(void);
  void (*uploadFirmwareFile)(const char*);
  void (*getHolvineVersion)(char*);
  bool (*setDeviceTime)(void);
  bool (*resetDiveHistory)(void);
  bool (*clearLogMemory)(void);
  bool (*sendLogs)(const char*, const char*, int);
  bool (*downloadFile)(const char*, const char*);
} api;

static char gRoot[PATH_MAX];
static const char* gConfigSource;
static int gFailures;

#define CHECK(condition)                                                       \
  do {                                                                         \
    if (!(condition)) {                                                        \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++gFailures;                                                             \
    }                                                                          \
  } while (0)

/* --- Files ---------------------------------------------------------------- */

static void joinPath(char* out, const char* dir, const char* name) {
  const int length = snprintf(out, PATH_MAX, "%s/%s", dir, name);
  if (length < 0 || length >= PATH_MAX) {
    fprintf(stderr, "path too long: %s/%s\n", dir, name);
    exit(1);
  }
}

static int exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

static int isDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static void writeText(const char* path, const char* text) {
  FILE* f = fopen(path, "wb");
  if (!f) {
    perror(path);
    exit(1);
  }
  fputs(text, f);
  fclose(f);
}

static void copyFile(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  FILE* out = fopen(to, "wb");
  if (!in || !out) {
    perror(from);
    exit(1);
  }
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
  fclose(in);
  fclose(out);
}

/* How often needle occurs in the file (0 for a missing file). */
static int countInFile(const char* path, const char* needle) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  const size_t n = fread(text, 1, (size_t)size, f);
  text[n] = '\0';
  fclose(f);
  int count = 0;
  for (const char* at = strstr(text, needle); at; at = strstr(at + 1, needle)) ++count;
  free(text);
  return count;
}

/* A configuration directory under the root with the catalogue and the
 * adapter rules, and the settings file when settingsXml is given. */
static void makeConfig(char* out, const char* name, const char* settingsXml) {
  joinPath(out, gRoot, name);
  mkdir(out, 0700);
  char from[PATH_MAX], to[PATH_MAX];
  const char* files[] = {"Devices.xml", "ServiceAdapter.xml"};
  for (int i = 0; i < 2; ++i) {
    joinPath(from, gConfigSource, files[i]);
    joinPath(to, out, files[i]);
    copyFile(from, to);
  }
  if (settingsXml) {
    joinPath(to, out, "HolvineSettings.xml");
    writeText(to, settingsXml);
  }
}

/* Entries of the root whose name starts with prefix. */
static int entriesStartingWith(const char* prefix) {
  DIR* dir = opendir(gRoot);
  if (!dir) return 0;
  int count = 0;
  for (struct dirent* e = readdir(dir); e; e = readdir(dir))
    count += strncmp(e->d_name, prefix, strlen(prefix)) == 0;
  closedir(dir);
  return count;
}

static void sleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* --- Callbacks ------------------------------------------------------------ */

static atomic_int gOperationsDone;
static atomic_int gLogFailures;

static void onLogProgress(int percent) {
  if (percent == -1) atomic_fetch_add(&gLogFailures, 1);
}
static void onOperationDone(bool success, int operation) {
  (void)success;
  (void)operation;
  atomic_fetch_add(&gOperationsDone, 1);
}

static void startUp(const char* data, const char* config, const char* logName) {
  api.initMac(data, config, logName, NULL, NULL, onLogProgress, NULL, onOperationDone);
}

/* --- A start-up that must stop with an error ------------------------------ */

/* Runs the start-up in a child process. A C host cannot catch the start-up's
 * exception, so the child ends through the C++ run time, which prints the
 * exception's text; passes when the child stopped that way with the
 * expected text, and never returned from the start-up as if it had worked. */
typedef void (*StartFn)(const void* argument);

static void expectStartUpRefused(StartFn start, const void* argument, const char* expected) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) exit(1);
  fflush(NULL);
  const pid_t child = fork();
  if (child < 0) exit(1);
  if (child == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], 2);
    start(argument);
    fprintf(stderr, "start-up returned\n");
    _exit(0);
  }
  close(pipeFds[1]);
  char output[16384];
  size_t used = 0;
  ssize_t n;
  while ((n = read(pipeFds[0], output + used, sizeof output - 1 - used)) > 0) used += (size_t)n;
  output[used] = '\0';
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const int refused = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  if (!refused || !strstr(output, expected)) {
    fprintf(stderr, "expected a refused start-up with \"%s\"; status %d, output:\n%s\n", expected,
            status, output);
    ++gFailures;
  }
}

struct MacStart {
  const char* data;
  const char* config;
  const char* logName;
  const char* lcAll;  /* environment locale of the child, or NULL */
};

static void startMac(const void* argument) {
  const struct MacStart* s = argument;
  if (s->lcAll) setenv("LC_ALL", s->lcAll, 1);
  startUp(s->data, s->config, s->logName);
}

struct WinStart {
  const wchar_t* data;
  const wchar_t* config;
};

static void startWin(const void* argument) {
  const struct WinStart* s = argument;
  api.initWin(s->data, s->config, "host.log", NULL, NULL, NULL, NULL, NULL);
}

/* --- Probes --------------------------------------------------------------- */

/* Every device export answers its failure (and calls no callback) before
 * start-up and after deinit. */
static void expectExportsFail(void) {
  const int done = atomic_load(&gOperationsDone);
  const int logs = atomic_load(&gLogFailures);
  api.loadLogs();
  api.saveSettingsToDevice();
  api.savePlansToDevice();
  api.uploadFirmwareFile("firmware.bin");
  CHECK(!api.setDeviceTime());
  CHECK(!api.resetDiveHistory());
  CHECK(!api.sendLogs("key", "user", 0));
  CHECK(!api.downloadFile("0:/LOG.TXT", "/nonexistent/x"));
  CHECK(api.clearLogMemory());
  char version[32] = "";
  api.getHolvineVersion(version);
  CHECK(strcmp(version, "2.25.0") == 0);
  CHECK(atomic_load(&gOperationsDone) == done);
  CHECK(atomic_load(&gLogFailures) == logs);
}

static int probeExportsWithoutWrapper(void) {
  api.deinit(); /* nothing to shut down */
  expectExportsFail();

  char config[PATH_MAX], data[PATH_MAX];
  makeConfig(config, "config", NULL);
  joinPath(data, gRoot, "data");
  startUp(data, config, "host.log");
  /* With the library running, the same calls reach it (no device). */
  api.saveSettingsToDevice();
  api.loadLogs();
  CHECK(atomic_load(&gOperationsDone) == 1);
  CHECK(atomic_load(&gLogFailures) == 1);
  api.deinit();
  api.deinit();
  expectExportsFail();
  return 0;
}

/* A second start-up without deinit is refused and the running library
 * stays; the settings are read at every start-up and their level holds
 * under the host's log. */
static int probeSecondStartUp(void) {
  char configA[PATH_MAX], configB[PATH_MAX], dataA[PATH_MAX], dataB[PATH_MAX];
  char logA[PATH_MAX], logB[PATH_MAX];
  makeConfig(configA, "configA",
             "<holvine><settings><debugLevel>LOG_LEVEL_TRACE</debugLevel></settings></holvine>");
  makeConfig(configB, "configB", NULL);
  joinPath(dataA, gRoot, "dataA");
  joinPath(dataB, gRoot, "dataB");
  joinPath(logA, dataA, "host.log");
  joinPath(logB, dataB, "host.log");

  startUp(dataA, configA, "host.log");
  const int traceLinesA = countInFile(logA, "ConfigFile:");
  CHECK(traceLinesA > 0); /* the file's level, not INFO */
  startUp(dataB, configB, "host.log");
  CHECK(!exists(dataB));
  CHECK(countInFile(logA, "already initialised") == 1);
  api.saveSettingsToDevice(); /* the first library still answers */
  CHECK(atomic_load(&gOperationsDone) == 1);
  api.deinit();

  startUp(dataB, configB, "host.log");
  CHECK(exists(logB));
  CHECK(countInFile(logB, "ConfigFile:") == 0); /* INFO without a settings file */
  api.deinit();

  startUp(dataA, configA, "host.log");
  CHECK(countInFile(logA, "ConfigFile:") > traceLinesA);
  api.deinit();
  return 0;
}

/* A German locale, generated into the root when the system has none; NULL
 * when none can be had. */
static const char* germanLocale(void) {
  static const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8"};
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
      locale_t probe = newlocale(LC_ALL_MASK, names[i], (locale_t)0);
      if (probe) {
        freelocale(probe);
        return names[i];
      }
    }
    if (round == 0) {
      char dir[PATH_MAX], command[3 * PATH_MAX];
      joinPath(dir, gRoot, "locales");
      mkdir(dir, 0700);
      snprintf(command, sizeof command,
               "localedef -i de_DE -f UTF-8 '%s/de_DE.UTF-8' >/dev/null 2>&1", dir);
      if (system(command) != 0) return NULL;
      setenv("LOCPATH", dir, 1);
    }
  }
  return NULL;
}

/* init_Mac converts the directories with the environment's locale and
 * leaves the process's locale as the host had it. */
static int probeLocale(void) {
  const char* german = germanLocale();
  if (!german) {
    printf("SKIP: no German locale available\n");
    return 77;
  }
  setenv("LC_ALL", german, 1);
  setlocale(LC_ALL, "C");
  char config[PATH_MAX], data[PATH_MAX];
  makeConfig(config, "config", NULL);
  joinPath(data, gRoot, "Tauchg\xc3\xa4nge");
  startUp(data, config, "host.log");
  CHECK(strcmp(setlocale(LC_ALL, NULL), "C") == 0);
  CHECK(strtod("3.25", NULL) == 3.25);
  CHECK(isDirectory(data));
  api.deinit();

  /* A host that chose its own locale keeps it too. */
  CHECK(setlocale(LC_NUMERIC, german) != NULL);
  startUp(data, config, "host.log");
  CHECK(strcmp(setlocale(LC_NUMERIC, NULL), german) == 0);
  CHECK(strcmp(setlocale(LC_CTYPE, NULL), "C") == 0);
  api.deinit();
  setlocale(LC_ALL, "C");
  return 0;
}

/* A directory that has no valid form in the conversion is refused; no
 * other directory is made or used. */
static int probeInvalidDirectory(void) {
  char config[PATH_MAX], data[PATH_MAX];
  makeConfig(config, "config", NULL);
  joinPath(data, gRoot, "bad\xff\xfe");
  const char* locales[] = {"C", "C.UTF-8"};
  for (int i = 0; i < 2; ++i) {
    const struct MacStart badData = {data, config, "host.log", locales[i]};
    expectStartUpRefused(startMac, &badData, "Directory name is not valid");
    const struct MacStart badConfig = {config, data, "host.log", locales[i]};
    expectStartUpRefused(startMac, &badConfig, "Directory name is not valid");
  }
  CHECK(entriesStartingWith("bad") == 0);

  /* Wide directories: a lone surrogate and a value beyond Unicode. */
  wchar_t wideData[PATH_MAX], wideConfig[PATH_MAX];
  swprintf(wideConfig, PATH_MAX, L"%s", config);
  const wchar_t bad[] = {(wchar_t)0xD800, (wchar_t)0x110000};
  for (int i = 0; i < 2; ++i) {
    swprintf(wideData, PATH_MAX, L"%s/bad%lc", gRoot, (wint_t)0x41);
    const size_t len = wcslen(wideData);
    wideData[len - 1] = bad[i];
    const struct WinStart start = {wideData, wideConfig};
    expectStartUpRefused(startWin, &start, "Directory name is not valid Unicode");
  }
  CHECK(entriesStartingWith("bad") == 0);
  return 0;
}

/* The log stays inside the data directory, and a log that cannot be opened
 * stops the start-up with an error. */
static int probeLogName(void) {
  char config[PATH_MAX], data[PATH_MAX], outside[PATH_MAX], absolute[PATH_MAX];
  makeConfig(config, "config", NULL);
  joinPath(data, gRoot, "data");
  joinPath(outside, gRoot, "outside.log");
  joinPath(absolute, gRoot, "absolute.log");
  const char* names[] = {"../outside.log", absolute, "", "logs/../../outside.log"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    const struct MacStart start = {data, config, names[i], NULL};
    expectStartUpRefused(startMac, &start, "Log file name must stay inside the data directory");
  }
  CHECK(!exists(outside));
  CHECK(!exists(absolute));

  /* A data directory that is a file. */
  char file[PATH_MAX];
  joinPath(file, gRoot, "plainfile");
  writeText(file, "not a directory");
  const struct MacStart onFile = {file, config, "host.log", NULL};
  expectStartUpRefused(startMac, &onFile, "Cannot open the log file");

  /* A read-only data directory (root writes anyway). */
  if (geteuid() != 0) {
    char readOnly[PATH_MAX];
    joinPath(readOnly, gRoot, "readonly");
    mkdir(readOnly, 0500);
    const struct MacStart start = {readOnly, config, "host.log", NULL};
    expectStartUpRefused(startMac, &start, "Cannot open the log file");
    chmod(readOnly, 0700);
  }

  /* A name inside the data directory works. */
  char log[PATH_MAX];
  startUp(data, config, "host.log");
  joinPath(log, data, "host.log");
  CHECK(exists(log));
  api.deinit();
  return 0;
}

static atomic_int gStop;
static atomic_int gWrongAnswers;

static void* callExports(void* unused) {
  (void)unused;
  while (!atomic_load(&gStop)) {
    if (api.setDeviceTime()) atomic_fetch_add(&gWrongAnswers, 1);
    if (api.resetDiveHistory()) atomic_fetch_add(&gWrongAnswers, 1);
    if (api.downloadFile("0:/A.TXT", "/nonexistent/a")) atomic_fetch_add(&gWrongAnswers, 1);
    api.saveSettingsToDevice();
    api.loadLogs();
    sleepMs(1);
  }
  return NULL;
}

/* Exports on other threads while the library starts and shuts down. */
static int probeExportsDuringDeinit(void) {
  char config[PATH_MAX], data[PATH_MAX];
  makeConfig(config, "config", NULL);
  joinPath(data, gRoot, "data");
  enum { kThreads = 4, kRounds = 8 };
  pthread_t threads[kThreads];
  for (int i = 0; i < kThreads; ++i) pthread_create(&threads[i], NULL, callExports, NULL);
  for (int round = 0; round < kRounds; ++round) {
    startUp(data, config, "host.log");
    sleepMs(20);
    api.deinit();
    sleepMs(5);
  }
  atomic_store(&gStop, 1);
  for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
  CHECK(atomic_load(&gWrongAnswers) == 0);
  return 0;
}

static pthread_barrier_t gBarrier;
static char gConcurrentData[PATH_MAX];
static char gConcurrentConfig[PATH_MAX];

static void* startTogether(void* unused) {
  (void)unused;
  pthread_barrier_wait(&gBarrier);
  startUp(gConcurrentData, gConcurrentConfig, "host.log");
  return NULL;
}

/* init_Mac from several threads at once: one start-up runs, the others are
 * refused with an error line each. */
static int probeConcurrentStartUp(void) {
  makeConfig(gConcurrentConfig, "config", NULL);
  enum { kThreads = 4, kRounds = 10 };
  for (int round = 0; round < kRounds; ++round) {
    char name[32], log[PATH_MAX];
    snprintf(name, sizeof name, "data%d", round);
    joinPath(gConcurrentData, gRoot, name);
    pthread_barrier_init(&gBarrier, NULL, kThreads);
    pthread_t threads[kThreads];
    for (int i = 0; i < kThreads; ++i) pthread_create(&threads[i], NULL, startTogether, NULL);
    for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);
    pthread_barrier_destroy(&gBarrier);
    joinPath(log, gConcurrentData, "host.log");
    CHECK(countInFile(log, "already initialised") == kThreads - 1);
    api.saveSettingsToDevice(); /* one library answers */
    api.deinit();
  }
  CHECK(atomic_load(&gOperationsDone) == kRounds);
  return 0;
}

/* --- Main ----------------------------------------------------------------- */

static void* symbol(void* handle, const char* name) {
  void* s = dlsym(handle, name);
  if (!s) {
    fprintf(stderr, "missing export %s\n", name);
    exit(1);
  }
  return s;
}

static void removeTree(const char* path) {
  char command[PATH_MAX + 32];
  snprintf(command, sizeof command, "rm -rf '%s'", path);
  if (system(command) != 0) fprintf(stderr, "could not remove %s\n", path);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <library> <config source> <probe>\n", argv[0]);
    return 1;
  }
  gConfigSource = argv[2];
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void**)&api.initMac = symbol(handle, "init_Mac");
  *(void**)&api.initWin = symbol(handle, "init_Win");
  *(void**)&api.deinit = symbol(handle, "deinit");
  *(void**)&api.loadLogs = symbol(handle, "loadLogs");
  *(void**)&api.saveSettingsToDevice = symbol(handle, "saveSettingsToDevice");
  *(void**)&api.savePlansToDevice = symbol(handle, "savePlansToDevice");
  *(void**)&api.uploadFirmwareFile = symbol(handle, "uploadFirmwareFile");
  *(void**)&api.getHolvineVersion = symbol(handle, "getHolvineVersion");
  *(void**)&api.setDeviceTime = symbol(handle, "setDeviceTime");
  *(void**)&api.resetDiveHistory = symbol(handle, "resetDiveHistory");
  *(void**)&api.clearLogMemory = symbol(handle, "clearLogMemory");
  *(void**)&api.sendLogs = symbol(handle, "sendLogs");
  *(void**)&api.downloadFile = symbol(handle, "downloadFile");

  const char* tmp = getenv("TMPDIR");
  snprintf(gRoot, sizeof gRoot, "%s/holvine-probe-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(gRoot)) {
    perror("mkdtemp");
    return 1;
  }

  static const struct {
    const char* name;
    int (*run)(void);
  } probes[] = {
      {"exports-without-wrapper", probeExportsWithoutWrapper},
      {"second-start-up", probeSecondStartUp},
      {"locale", probeLocale},
      {"invalid-directory", probeInvalidDirectory},
      {"log-name", probeLogName},
      {"exports-during-deinit", probeExportsDuringDeinit},
      {"concurrent-start-up", probeConcurrentStartUp},
  };
  int result = -1;
  for (size_t i = 0; i < sizeof probes / sizeof probes[0]; ++i) {
    if (strcmp(argv[3], probes[i].name) == 0) result = probes[i].run();
  }
  removeTree(gRoot);
  if (result < 0) {
    fprintf(stderr, "unknown probe %s\n", argv[3]);
    return 1;
  }
  if (result == 77) return 77;
  if (gFailures) {
    fprintf(stderr, "%d check(s) failed\n", gFailures);
    return 1;
  }
  return result;
}
