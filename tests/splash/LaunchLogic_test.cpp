// The splash program's launch logic that needs no display: its bundle
// information, what window styles mean, and the order of the launch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/BundleInfo.h"
#include "launch/LaunchSequence.h"
#include "launch/WindowStyle.h"

namespace {

using namespace Splash;

TEST(BundleInfo, NamesTheProgramForTheDesktop) {
  const BundleInfo& info = bundleInfo();
  EXPECT_EQ(info.displayName, "Varkel Pelvra");
  EXPECT_EQ(info.identifier, "Varkel.splash");
  EXPECT_EQ(info.mainInterface, "MainMenu");
  EXPECT_TRUE(info.agent);
}

TEST(BundleInfo, ProductNameTakesReverseDnsForm) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"splash", "splash"},
      {"Dive Log", "Dive-Log"},
      {"a_b/c:d", "a-b-c-d"},
      {"x.y-z9", "x.y-z9"},
      {"Tauchger\u00E4t", "Tauchger-t"},  // one '-' for a two-byte character
      {"\u20AC5", "-5"},                  // and for a three-byte one
      {"\xA4stray", "-stray"},            // a stray continuation byte
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reverseDnsName(c.name), c.expected) << c.name;
  }
  EXPECT_EQ(bundleIdentifier("Varkel.", "Dive Log"), "Varkel.Dive-Log");
}

TEST(WindowStyle, StyleBitsDecideWhatTheWindowOffers) {
  const struct {
    unsigned mask;
    WindowTraits traits;
    bool canBecomeKey;
  } cases[] = {
      {kBorderlessWindowMask, {false, false, false}, false},
      {kTitledWindowMask, {true, false, false}, true},
      {kTitledWindowMask | kClosableWindowMask | kResizableWindowMask, {true, true, true}, true},
      {kResizableWindowMask, {false, true, false}, false},
  };
  for (const auto& c : cases) {
    const WindowTraits t = traitsFor(c.mask);
    EXPECT_EQ(t.decorated, c.traits.decorated) << c.mask;
    EXPECT_EQ(t.resizable, c.traits.resizable) << c.mask;
    EXPECT_EQ(t.deletable, c.traits.deletable) << c.mask;
    EXPECT_EQ(canBecomeKeyByDefault(c.mask), c.canBecomeKey) << c.mask;
  }
}

TEST(WindowStyle, InterfaceTraitsRoundTripThroughStyleBits) {
  for (bool decorated : {false, true}) {
    for (bool resizable : {false, true}) {
      for (bool deletable : {false, true}) {
        const WindowTraits t = traitsFor(styleMaskFor(decorated, resizable, deletable));
        EXPECT_EQ(t.decorated, decorated);
        EXPECT_EQ(t.resizable, resizable);
        EXPECT_EQ(t.deletable, deletable);
      }
    }
  }
}

TEST(WindowStyle, BorderlessStyleIsBufferedAndNotDeferred) {
  const WindowStyle style = borderlessStyle();
  EXPECT_EQ(style.styleMask, 0u);
  EXPECT_EQ(static_cast<int>(style.backing), 2);
  EXPECT_FALSE(style.defer);
  EXPECT_FALSE(keepsAbove(kNormalWindowLevel));
  EXPECT_TRUE(keepsAbove(kFloatingWindowLevel));
}

// Records the steps in the order they run.
class RecordingSteps : public LaunchSteps {
 public:
  bool displayOpens = true;
  bool interfaceLoads = true;
  bool terminatedWhileAwaking = false;
  std::vector<std::string> calls;

  bool openDisplay() override {
    calls.push_back("openDisplay");
    return displayOpens;
  }
  bool loadMainInterface() override {
    calls.push_back("loadMainInterface");
    return interfaceLoads;
  }
  void awakeFromInterface() override {
    calls.push_back("awake");
    mTerminated = terminatedWhileAwaking;
  }
  bool terminationRequested() override { return mTerminated; }
  void showWindowsVisibleAtLaunch() override { calls.push_back("show"); }
  void finishLaunching() override { calls.push_back("finish"); }
  void runUntilTerminated() override { calls.push_back("run"); }
  void closeInterface() override { calls.push_back("close"); }

 private:
  bool mTerminated = false;
};

using Calls = std::vector<std::string>;

TEST(LaunchSequence, ShowsTheWindowsOnlyAfterTheInterfaceIsAwake) {
  RecordingSteps steps;
  EXPECT_EQ(runLaunchSequence(steps), kExitEnded);
  EXPECT_EQ(steps.calls,
            (Calls{"openDisplay", "loadMainInterface", "awake", "show", "finish", "run", "close"}));
}

TEST(LaunchSequence, EndedDuringThePauseShowsNothingAndClosesCleanly) {
  RecordingSteps steps;
  steps.terminatedWhileAwaking = true;
  EXPECT_EQ(runLaunchSequence(steps), kExitEnded);
  EXPECT_EQ(steps.calls, (Calls{"openDisplay", "loadMainInterface", "awake", "close"}));
}

TEST(LaunchSequence, StopsWhereTheLaunchCannotGoOn) {
  RecordingSteps noDisplay;
  noDisplay.displayOpens = false;
  EXPECT_EQ(runLaunchSequence(noDisplay), kExitNoDisplay);
  EXPECT_EQ(noDisplay.calls, (Calls{"openDisplay"}));

  RecordingSteps noInterface;
  noInterface.interfaceLoads = false;
  EXPECT_EQ(runLaunchSequence(noInterface), kExitNoInterface);
  EXPECT_EQ(noInterface.calls, (Calls{"openDisplay", "loadMainInterface"}));
}

}  // namespace
