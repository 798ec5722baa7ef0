// The splash program as the host runs it: started under a private X server,
// watched through the server (mapping, window properties, focus, pixels) and
// ended from outside.
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "XServer.h"
#include "support/TempDir.h"

namespace {

using namespace SplashTest;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Varkel Pelvra";
constexpr auto kPause = 5s;
// Safety nets only: the program normally takes far less.
constexpr auto kAppearTimeout = 60s;
constexpr auto kShowTimeout = 60s;
constexpr auto kExitTimeout = 20s;

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SplashProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    mServer = Xvfb::start(why);
    if (!mServer) GTEST_SKIP() << "no X server can be started here: " << why;
    mProbe = XProbe::open(mServer->display());
    ASSERT_NE(mProbe, nullptr) << "cannot connect to " << mServer->display();
  }

  void TearDown() override {
    if (mSplash.running()) {
      ASSERT_TRUE(mSplash.signal(SIGTERM));
      const auto status = mSplash.waitForExit(kExitTimeout);
      ASSERT_TRUE(status.has_value()) << "splash did not end after SIGTERM";
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
          << describeStatus(*status) << "\n"
          << output();
    }
  }

  void launch(std::vector<std::string> args = {}) {
    mLaunched = Clock::now();
    ASSERT_TRUE(mSplash.start(
        SPLASH_PROGRAM, args,
        {"DISPLAY=" + mServer->display(), "GDK_BACKEND=x11", "WAYLAND_DISPLAY", "NO_AT_BRIDGE=1"},
        mTemp / "splash.out"));
  }

  // Launches and waits until the window has been made (it is made at once,
  // before the launch pause).
  ::Window launchAndFindWindow(std::vector<std::string> args = {}) {
    launch(std::move(args));
    const ::Window window = mProbe->waitForToplevel(kTitle, kAppearTimeout);
    EXPECT_NE(window, 0u) << "no window \"" << kTitle << "\" appeared\n" << output();
    return window;
  }

  ::Window launchAndWaitShown() {
    const ::Window window = launchAndFindWindow();
    if (window == 0) return 0;
    EXPECT_TRUE(mProbe->waitForMapState(window, IsViewable, kShowTimeout))
        << "the window was never shown\n"
        << output();
    return window;
  }

  std::string output() const { return readAll(mTemp / "splash.out"); }

  std::unique_ptr<Xvfb> mServer;
  std::unique_ptr<XProbe> mProbe;
  TestSupport::TempDir mTemp;
  ChildProcess mSplash;
  Clock::time_point mLaunched;
};

TEST_F(SplashProgramTest, WindowIsMadeHiddenAndShownOnlyAfterTheLaunchPause) {
  // Arguments the program does not know are no reason to stop.
  const ::Window window = launchAndFindWindow({"-unknownOption", "value"});
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(mProbe->firstMapped(window).has_value()) << "the window was mapped at once";

  ASSERT_TRUE(mProbe->waitForMapState(window, IsViewable, kShowTimeout)) << output();
  const auto mapped = mProbe->firstMapped(window);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_GE(*mapped - mLaunched, kPause);
  EXPECT_EQ(mProbe->wmClass(window).second, "Varkel.splash");
}

TEST_F(SplashProgramTest, WindowIsBorderlessAgentWindowThatTakesTheFocus) {
  const ::Window window = launchAndWaitShown();
  ASSERT_NE(window, 0u);

  // Motif hints: flags, functions, decorations, input mode, status.
  const std::vector<long> motif = mProbe->cardinals(window, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u) << "no decoration hints";
  EXPECT_NE(motif[0] & 2, 0) << "decorations are not specified";
  EXPECT_EQ(motif[2], 0) << "the window asks for decorations";

  const auto state = mProbe->atoms(window, "_NET_WM_STATE");
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_FALSE(contains(state, "_NET_WM_STATE_ABOVE")) << "the window is not at the normal level";
  EXPECT_EQ(mProbe->atoms(window, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});

  EXPECT_EQ(mProbe->acceptsInput(window), std::optional<bool>(true));
  EXPECT_TRUE(mProbe->waitForFocus(window, 10s)) << "the window did not become the key window";
}

bool isUniform(const Image& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(),
                     [&](unsigned long p) { return p == image.pixels.front(); });
}

// A change confined to a band across the window, clear of its edges.
bool inInnerBand(const Box& box, const Image& image) {
  return !box.empty() && box.height() < image.height / 2 && box.top > 0 &&
         box.bottom < image.height - 1;
}

TEST_F(SplashProgramTest, IndicatorAnimatesInABandOfTheWindow) {
  const ::Window window = launchAndWaitShown();
  ASSERT_NE(window, 0u);
  Image frame;
  ASSERT_TRUE(waitUntil(
      [&] {
        frame = mProbe->grab(window);
        return frame.width > 0 && !isUniform(frame);
      },
      10s, 40ms))
      << "the window shows nothing but its background";

  // Frames taken apart differ where the indicator moves, and only there;
  // a repaint of the whole window (when it takes the focus) is passed over.
  Box changed;
  const bool animates = waitUntil(
      [&] {
        const Image next = mProbe->grab(window);
        changed = differingBox(frame, next);
        frame = next;
        return inInnerBand(changed, frame);
      },
      10s, 40ms);
  EXPECT_TRUE(animates) << "no two screenshots differ in the indicator's band; last change rows "
                        << changed.top << ".." << changed.bottom << " of " << frame.height;
}

TEST_F(SplashProgramTest, DraggingTheBackgroundMovesTheWindow) {
  if (!mProbe->hasXTest()) GTEST_SKIP() << "the X server has no XTEST extension";
  const ::Window window = launchAndWaitShown();
  ASSERT_NE(window, 0u);
  const auto [x, y] = mProbe->position(window);

  // A corner of the window is background, away from the indicator.
  mProbe->movePointer(x + 4, y + 4);
  mProbe->pressButton(1);
  for (int step = 1; step <= 5; ++step) mProbe->movePointer(x + 4 + step * 8, y + 4 + step * 6);
  mProbe->releaseButton(1);

  const bool moved =
      waitUntil([&] { return mProbe->position(window) == std::make_pair(x + 40, y + 30); }, 10s);
  const auto [nx, ny] = mProbe->position(window);
  EXPECT_TRUE(moved) << "from " << x << "," << y << " to " << nx << "," << ny;
}

TEST_F(SplashProgramTest, CloseRequestIsIgnored) {
  const ::Window window = launchAndWaitShown();
  ASSERT_NE(window, 0u);
  mProbe->requestClose(window);
  // Two round trips: the close request has been handled by the second answer.
  ASSERT_TRUE(mProbe->ping(window, 10s));
  ASSERT_TRUE(mProbe->ping(window, 10s));
  EXPECT_EQ(mProbe->mapState(window), IsViewable);
  EXPECT_TRUE(mSplash.running());
}

TEST_F(SplashProgramTest, EndsAtOnceAndCleanlyWhenEndedFromOutside) {
  const ::Window window = launchAndWaitShown();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(mSplash.signal(SIGTERM));
  const auto status = mSplash.waitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status) << "\n"
                                                               << output();
  EXPECT_TRUE(mProbe->waitUntilGone(window, 10s));
}

class SplashProgramSignalTest : public SplashProgramTest,
                                public ::testing::WithParamInterface<int> {};

TEST_P(SplashProgramSignalTest, EndsCleanlyDuringTheLaunchPauseWithoutShowing) {
  const ::Window window = launchAndFindWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(mSplash.signal(GetParam()));
  const auto status = mSplash.waitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "still running after " << strsignal(GetParam());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeStatus(*status) << "\n"
                                                               << output();
  EXPECT_TRUE(mProbe->waitUntilGone(window, 10s));
  EXPECT_FALSE(mProbe->firstMapped(window).has_value()) << "the window was shown";
}

INSTANTIATE_TEST_SUITE_P(EndedFromOutside, SplashProgramSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(SplashProgramWithoutDisplay, EndsWithAClearError) {
  TestSupport::TempDir temp;
  ChildProcess splash;
  ASSERT_TRUE(splash.start(SPLASH_PROGRAM, {}, {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND=x11"},
                           temp / "splash.out"));
  const auto status = splash.waitForExit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << "still running without a display";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describeStatus(*status);
  EXPECT_NE(readAll(temp / "splash.out").find("cannot open display"), std::string::npos)
      << readAll(temp / "splash.out");
}

}  // namespace
