// The settings synchronisation and the settings read against the double's
// device records: the record created for an unknown device, the settings
// merged and sent back, then the sport modes with their displayed rules,
// the training plans with the member record, and the device's own rules;
// the serial checks, the scripted failures of each route and the
// conversions' edge cases.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "DeviceSyncFixture.h"
#include "cloud/CustomModesContext.h"
#include "cloud/DeviceRecordContexts.h"
#include "cloud/SettingsContexts.h"
#include "web/OmbrelException.h"

namespace CloudTest {
namespace {

// The rule list address the tests write into S1's record, serve, and then look for in the journal.
// As it is a plain character pointer, comparisons build their line as std::string("GET ") +
// kRulesUri; adding two character pointers would not compile.
const char* const kRulesUri = "/devicerules/S1";

// Two starting points serve the tests. After account() the double has S1's data but no record to
// read, so a synchronisation has to create it; after knownDevice() the record is there and the run
// goes straight from the read to the update.
class SettingsSyncTest : public DeviceSyncTest {
 protected:
  // The service's account for S1 with plans and a member record.
  void account(const std::string& serial = "S1") {
    // Prepared is not the same as stored: in fullRun the first read of S1 is still followed by a
    // POST, and the read after that POST finds the record.
    devices.prepareRecord(serial, accountSettings(kRulesUri));
    deviceRules(kRulesUri);
    // The brace levels matter: array, then one plan object, then its pairs. With one level fewer,
    // json::array would build a list of two-element arrays instead of a list holding one plan.
    devices.setPlans(json::array(
        {{{"Name", "Base"}, {"StartDate", "2026-03-12T00:00:00"}, {"DurationWeeks", 4}}}));
    devices.setMember({{"BirthYear", 1980}, {"MaxHR", 190}});
    devices.serveSerial(serial);
  }

  // A device S1 the service already knows, with its account.
  void knownDevice(const json& settings = json::object(), const std::set<std::string>& changed = {}) {
    // Plans, member record and rule list are set again here, so whatever a test wants to differ in
    // them has to be changed after knownDevice(), not before.
    account();
    json record = accountSettings(kRulesUri);
    record["SerialNumber"] = "S1";
    // Settings are replaced whole, key by key. A test that passes "CustomModes" gets exactly its
    // own modes, not those of the account with its own added, while keys it leaves out keep the
    // account's values.
    for (const auto& [key, value] : settings.items()) record["Settings"][key] = value;
    // The names in changed are the marks that the service holds for settings altered on its side;
    // the first read of a synchronisation asks for these alone.
    devices.putRecord("S1", record, changed);
  }

  // One synchronisation of the unknown device S1 through the client, with
  // every request and the tree it leaves checked.
  void fullRun(Ombrel::WebService& client) {
    account();
    pt::ptree tree = watchTree("S1");
    EXPECT_EQ(client.syncDeviceSettings(tree, false), 200);

    // In order: the read that finds nothing, the create, the read again, the update, the read for
    // the sport modes, three displayed rules, the plans, the member record, the read for the
    // device's rules and their list. Rule 1 is fetched twice because two modes display it and
    // answers are not shared between them.
    const std::vector<std::string> expected = {
        "GET /userdevices/S1", "POST /userdevices/", "GET /userdevices/S1",
        "PUT /userdevices/S1", "GET /userdevices/S1", "GET /rules/1",
        "GET /rules/2",        "GET /rules/1",
        "GET /training/plannedtrainingprogram/plannedtrainingprogrammoves",
        "GET /members/private", "GET /userdevices/S1", std::string("GET ") + kRulesUri};
    EXPECT_EQ(requests(), expected);
    const auto journal = server.journal();
    ASSERT_EQ(journal.size(), expected.size());
    // Entries 0 and 2 are the settings reads before and after the create. Both ask for changed
    // settings and name the model.
    for (std::size_t i : {0u, 2u}) {
      EXPECT_NE(journal[i].query.find("&onlychangedsettings=true&includeallcustommodes=false"),
                std::string::npos)
          << journal[i].query;
      EXPECT_NE(journal[i].query.find("model=M"), std::string::npos);
    }
    // This flag on the update is what asks the service to drop its marks, which the last check of
    // this method relies on.
    EXPECT_NE(journal[3].query.find("resetchangedsettings=true"), std::string::npos);
    // Entries 4 and 10 read the record for the sport modes and for the device's rules. They must
    // not be limited to changed settings, or unchanged modes and rule addresses would be left out.
    for (std::size_t i : {4u, 10u}) {
      EXPECT_EQ(journal[i].query.find("onlychangedsettings"), std::string::npos) << i;
      EXPECT_NE(journal[i].query.find("includeallcustommodes=false"), std::string::npos) << i;
    }
    // The range runs from the fixture's day to the same day six months on, 2026-03-10 to
    // 2026-09-10. The language is the one the posted settings carry too.
    EXPECT_NE(journal[8].query.find("&startdate=2026-03-10&enddate=2026-09-10&maxcount=60"
                                    "&activitynamelanguage=fi"),
              std::string::npos)
        << journal[8].query;
    const json posted = json::parse(journal[1].body);
    EXPECT_EQ(posted["SerialNumber"], "S1");
    EXPECT_EQ(posted["Settings"]["Language"], "fi");

    // Sport modes, their displays and displayed rules.
    ASSERT_EQ(childCount(tree, "custom_modes", "custom_mode"), 2u);
    // A property tree keeps its children in the order they were added, so the first child is the
    // first mode of the record.
    const pt::ptree& run = tree.get_child("custom_modes").begin()->second;
    EXPECT_EQ(run.get<std::string>("name"), "Run");
    EXPECT_EQ(run.get<std::string>("id"), "11");
    EXPECT_EQ(run.get<std::string>("displays.display.row1"), "2");
    EXPECT_EQ(run.get<std::string>("displays.display.views.view.Field"), "5");
    std::vector<std::string> flags;
    for (const auto& [name, item] : run.get_child("rulelist"))
      flags.push_back(item.get<std::string>("index") + item.get<std::string>("displayed") +
                      item.get<std::string>("logged"));
    // Index, displayed and logged are joined into one text per rule: "0truefalse" is index 0,
    // displayed, not logged.
    EXPECT_EQ(flags, (std::vector<std::string>{"0truefalse", "1truetrue"}));
    // The second mode's first rule has index 2, not 0: numbering goes on across the modes, and the
    // first mode used 0 and 1.
    EXPECT_EQ(std::next(tree.get_child("custom_modes").begin())->second.get<std::string>(
                  "rulelist.rule.index"),
              "2");
    std::vector<std::string> rules;
    for (const auto& [name, entry] : tree.get_child("rules"))
      rules.push_back(entry.get<std::string>("id") + ":" + entry.get<std::string>("name") + ":" +
                      entry.get<std::string>("type") + ":" + entry.get<std::string>("activityid") +
                      ":" + std::to_string(entry.get_child("binarydata").size()));
    // The parts are identifier, name, type, activity and number of binary entries. The three
    // entries stand in the order of the indexes 0, 1 and 2 above, which is why rule 1 is listed
    // twice; merging the duplicates would make the indexes point at the wrong entries.
    EXPECT_EQ(rules, (std::vector<std::string>{"1:Steps:app:3:3", "2:Climb:app:3:3",
                                               "1:Steps:app:3:3"}));
    // The visible groups and the group without a visibility.
    ASSERT_EQ(childCount(tree, "sport_modes", "sport_mode"), 2u);
    const pt::ptree& outdoor = tree.get_child("sport_modes").begin()->second;
    EXPECT_EQ(outdoor.get<std::string>("name"), "Outdoor");
    std::vector<std::string> exercises;
    // The group repeats the child name "exercise" for its modes, and a lookup by path would give
    // the first one alone, so the children are walked.
    for (const auto& [name, value] : outdoor)
      if (name == "exercise") exercises.push_back(value.data());
    EXPECT_EQ(exercises, (std::vector<std::string>{"11", "12"}));
    // Plans, the member record, the device's rules.
    ASSERT_EQ(childCount(tree, "zml.Plans", "Plan"), 1u);
    EXPECT_EQ(tree.get<std::string>("zml.Plans.Plan.Name"), "Base");
    EXPECT_EQ(tree.get<std::string>("zml.DeviceSettings.Personal.MaxHR"), "190");
    std::vector<std::string> own, ids;
    for (const auto& [name, entry] : tree.get_child("userdevicerules"))
      own.push_back(entry.get<std::string>("id") + ":" + entry.get<std::string>("name"));
    for (const auto& [name, id] : tree.get_child("zml.DeviceSettings.Rules"))
      ids.push_back(name + "=" + id.data());
    EXPECT_EQ(own, (std::vector<std::string>{"1:Steps", "2:Climb"}));
    // The identifiers replace the list the watch came with, which held 99, as the unchanged cases
    // of DeviceRuleListCases show.
    EXPECT_EQ(ids, (std::vector<std::string>{"Id=1", "Id=2"}));
    // The service's record took the device's settings and forgot its marks.
    EXPECT_EQ(devices.record("S1")["Settings"]["Weight"], 70.0);
    EXPECT_TRUE(devices.changedSettings("S1").empty());
  }
};

TEST_F(SettingsSyncTest, AnUnknownWatchIsCreatedMergedAndGetsItsModesPlansAndRules) {
  // The capture has to exist before the run, as the check for secrets looks at what was logged
  // while it was in place.
  TestSupport::LogCapture log;
  fullRun(*service);
  expectNoSecrets(log);
}

TEST_F(SettingsSyncTest, TheSameRunOverTlsWithTheTestAuthority) {
  const std::unique_ptr<Ombrel::WebService> secure = tlsService();
  ASSERT_TRUE(secure);
  fullRun(*secure);
  // A matching result alone would not prove encryption, so the journal is asked whether the
  // requests really came in over TLS.
  for (const auto& entry : server.journal()) EXPECT_TRUE(entry.tls) << entry.path;
}

TEST_F(SettingsSyncTest, InvalidSerialsAreRefusedBeforeAnyRequest) {
  struct Case {
    std::string serial;
    bool valid;
  };
  // A serial is refused when it is empty or made of zeros alone, whatever its length. One other
  // digit is enough: "0001" and "1000" both pass, so leading and trailing zeros are no reason to
  // refuse.
  const std::vector<Case> table = {{"", false}, {"0", false}, {"000000", false},
                                   {"0001", true}, {"1000", true}};
  for (const Case& c : table) {
    // Cleared for each serial, so that an empty journal below speaks of this serial's four calls
    // and not of earlier ones.
    server.clearJournal();
    pt::ptree tree = watchTree(c.serial);
    const int sync = service->syncDeviceSettings(tree, false);
    pt::ptree out;
    const int read = service->getUserDevice(out, c.serial, "M", "1.0.0");
    pt::ptree settings = watchTree(c.serial);
    const int get = service->getDeviceSettings(settings, false);
    pt::ptree created = watchTree(c.serial);
    const int create = service->createDevice(created);
    if (c.valid) {
      // The other results of a valid serial are left open, because no record was set up for it;
      // what counts is that the serial check let it through.
      EXPECT_NE(sync, 400) << c.serial;
      EXPECT_EQ(create, 200) << c.serial;
      EXPECT_FALSE(server.journal().empty()) << c.serial;
    } else {
      EXPECT_EQ(sync, 400) << c.serial;
      EXPECT_EQ(read, 400) << c.serial;
      EXPECT_EQ(get, 400) << c.serial;
      EXPECT_EQ(create, 400) << c.serial;
      EXPECT_TRUE(server.journal().empty()) << c.serial;
    }
  }
  // The activity records the refusal as its HTTP error.
  auto client = openClient();
  auto data = client->newData();
  pt::ptree tree = watchTree("000");
  // The data borrows the tree by pointer, so the tree has to live until the activity has run.
  data->mTree = &tree;
  auto activity = std::make_shared<Ombrel::SyncDeviceSettingsContext>();
  // Two codes come out of a run: the activity's own result, 417 here, and the status in the data,
  // 400. For an all-zero serial the client's calls above gave 400, which matches the status and
  // not the activity's result.
  EXPECT_EQ(activity->run(StateMachine::DataPtr(data)), 417);  // no step completed
  EXPECT_EQ(data->mStatus, 400);
  EXPECT_EQ(data->getHttpCode(), Ombrel::httpError(400));
  EXPECT_EQ(data->getHttpErrorDetails(), "Invalid Serial Number");
}

TEST_F(SettingsSyncTest, ARefusedReadPostsOnceAndEndsWithThePostsCode) {
  const std::vector<std::pair<Script, int>> table = {{Script::Normal, 200},
                                                     {Script::Unavailable, 503}};
  // After a 401 the POST is the last request, and its code becomes the result. There is no second
  // read as there is after a 404, so even the round that ends with 200 merges nothing into the
  // tree.
  for (const auto& [postScript, expected] : table) {
    server.clearJournal();
    // The first round's POST succeeds and may leave a record, so the second round takes a serial
    // of its own.
    const std::string serial = expected == 200 ? "A1" : "A2";
    devices.serveSerial(serial);
    devices.setScript("GET", "/userdevices/" + serial, Script::Unauthorized);
    devices.setScript("POST", "/userdevices/", postScript);
    pt::ptree tree = watchTree(serial);
    const pt::ptree before = tree;
    EXPECT_EQ(service->syncDeviceSettings(tree, false), expected);
    EXPECT_EQ(requests(), (std::vector<std::string>{"GET /userdevices/" + serial,
                                                    "POST /userdevices/"}));
    EXPECT_EQ(tree, before);
  }
}

TEST_F(SettingsSyncTest, MarkupAndPlainSettingsTakeTheirOwnRulesBothWays) {
  struct Case {
    std::function<pt::ptree()> tree;
    std::string sentMember;   // a member only these rules send
    std::string mergedPath;   // where the changed setting lands
    std::string mergedValue;
  };
  const std::vector<Case> table = {
      {[] { return watchTree("S1"); }, "Language", "zml.DeviceSettings.Personal.Weight", "81"},
      {[] {
         pt::ptree tree = watchTree("S1");
         tree.erase("zml");
         // Without "zml" and with "settings" the tree is handled by the plain rules, which write
         // to other paths and send other members than the markup rules do.
         tree.put("settings.General.Backlight", "40");
         return tree;
       },
       "Backlight", "settings.General.Backlight", "70"},
  };
  for (const Case& c : table) {
    server.clearJournal();
    // Both settings are changed and marked in both rounds, so it is the tree's form and not the
    // record that decides which one is merged where.
    knownDevice({{"Weight", 81.0}, {"Backlight", 70}}, {"Weight", "Backlight"});
    pt::ptree tree = c.tree();
    EXPECT_EQ(service->syncDeviceSettings(tree, false), 200) << c.sentMember;
    // rfind with position 0 tests whether the text starts with the value, so "81" matches however
    // many decimals the weight is written with. A setting that landed elsewhere gives the empty
    // default and fails.
    EXPECT_EQ(tree.get<std::string>(c.mergedPath, "").rfind(c.mergedValue, 0), 0u) << c.sentMember;
    const auto journal = server.journal();
    // An ASSERT, because the next lines index the journal; a mere EXPECT would carry on and read
    // past its end.
    ASSERT_GE(journal.size(), 2u);
    ASSERT_EQ(journal[1].method, "PUT");
    const json body = json::parse(journal[1].body);
    EXPECT_TRUE(body["Settings"].contains(c.sentMember)) << journal[1].body;
    // The changed settings only: no sport modes in the first read.
    EXPECT_EQ(journal[0].query.find("onlychangedsettings=true") != std::string::npos, true);
  }
}

TEST_F(SettingsSyncTest, AFailedUpdateStopsBeforeTheSportModes) {
  knownDevice({{"Weight", 81.0}}, {"Weight"});
  devices.setScript("PUT", "/userdevices/S1", Script::Unavailable);
  pt::ptree tree = watchTree("S1");
  // The update's own code is passed on, unlike failures in the sport mode step, which end as 417.
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 503);
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET /userdevices/S1", "PUT /userdevices/S1"}));
  // The merge comes before the update and is not undone when the update fails: the tree keeps the
  // new weight while the service has not taken the device's settings.
  EXPECT_EQ(tree.get<std::string>("zml.DeviceSettings.Personal.Weight").rfind("81", 0), 0u);
  EXPECT_FALSE(tree.get_child_optional("custom_modes"));
  EXPECT_FALSE(tree.get_child_optional("zml.Plans"));
}

TEST_F(SettingsSyncTest, AServiceThatForgetsTheCreatedDeviceEndsWithItsSecond404) {
  account();
  // The script holds for both reads, so the POST succeeds but the device stays unknown. A second
  // 404 must not lead to another create, or the run would never end.
  devices.setScript("GET", "/userdevices/S1", Script::NotFound);
  pt::ptree tree = watchTree("S1");
  const pt::ptree before = tree;
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 404);
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET /userdevices/S1", "POST /userdevices/",
                                                  "GET /userdevices/S1"}));
  EXPECT_EQ(tree, before);
}

TEST_F(SettingsSyncTest, ARecordThatIsNoJsonLeavesTheTreeAlone) {
  knownDevice();
  devices.setScript("GET", "/userdevices/S1", Script::NotJson);
  pt::ptree tree = watchTree("S1");
  const pt::ptree before = tree;
  // The answer arrives but cannot be parsed, which gives 417. The parse comes before the merge, so
  // nothing is half written, and no create follows because that is kept for a 404 or a 401.
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 417);
  EXPECT_EQ(tree, before);
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET /userdevices/S1"}));
}

TEST_F(SettingsSyncTest, ReadingSettingsOfAnUnknownDeviceChangesNothing) {
  devices.serveSerial("S1");
  pt::ptree tree = watchTree("S1");
  const pt::ptree before = tree;
  // The plain read returns the 404 where the synchronisation would create the device. The null
  // record at the end shows that the service was not changed either.
  EXPECT_EQ(service->getDeviceSettings(tree, false), 404);
  EXPECT_EQ(tree, before);
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET /userdevices/S1"}));
  EXPECT_TRUE(devices.record("S1").is_null());
}

TEST_F(SettingsSyncTest, ReadingSettingsMergesByTheRulesOfTheTreesSettings) {
  knownDevice({{"Weight", 81.0}}, {"Weight"});
  pt::ptree tree = watchTree("S1");
  EXPECT_EQ(service->getDeviceSettings(tree, true), 200);
  EXPECT_EQ(tree.get<std::string>("zml.DeviceSettings.Personal.Weight").rfind("81", 0), 0u);
  EXPECT_EQ(childCount(tree, "custom_modes", "custom_mode"), 2u);
  // The read goes past the settings: sport modes and the device's own rules are fetched too. What
  // sets it apart is that no update is sent.
  EXPECT_EQ(childCount(tree, "userdevicerules", "rule"), 2u);
  for (const auto& entry : server.journal()) EXPECT_NE(entry.method, "PUT");
  // The read asks for neither model nor version.
  EXPECT_EQ(server.journal().at(0).query.find("model="), std::string::npos);
}

TEST_F(SettingsSyncTest, SerialsReachTheRecordPathPercentEncoded) {
  devices.serveSerial("A B/1");
  pt::ptree out;
  EXPECT_EQ(service->getUserDevice(out, "A B/1", "M", "1.0.0"), 404);
  ASSERT_EQ(server.journal().size(), 1u);
  // The space becomes %20 and the slash %2F. Left as it is, the slash would split the serial into
  // two path segments and address another resource.
  EXPECT_EQ(server.journal()[0].path, "/userdevices/A%20B%2F1");
  // The target includes the query, so the question mark directly after the serial shows that the
  // encoded path ends there.
  EXPECT_EQ(server.journal()[0].target.rfind("/userdevices/A%20B%2F1?", 0), 0u);
}

TEST_F(SettingsSyncTest, GetUserDeviceGivesTheWholeRecord) {
  knownDevice({{"Weight", 81.0}}, {"Weight"});
  pt::ptree out;
  // A leftover from earlier use, there to show that the answer replaces the tree's content instead
  // of being added to it.
  out.put("old", "gone");
  EXPECT_EQ(service->getUserDevice(out, "S1", "M", "1.0.0"), 200);
  EXPECT_FALSE(out.get_optional<std::string>("old"));
  EXPECT_EQ(out.get<std::string>("SerialNumber"), "S1");
  // The elements of a JSON array appear as children that carry the array's own name, hence
  // "CustomModes" inside "CustomModes".
  EXPECT_EQ(childCount(out, "Settings.CustomModes", "CustomModes"), 2u);
  EXPECT_EQ(server.journal().at(0).query.find("onlychangedsettings"), std::string::npos);
}

TEST_F(SettingsSyncTest, CreateDevicePreparesTheRecordWithoutSendingIt) {
  auto client = openClient();
  for (const bool markup : {true, false}) {
    auto data = client->newData();
    pt::ptree tree = watchTree("S1");
    if (!markup) {
      tree.erase("zml");
      tree.put("settings.General.Backlight", "40");
    }
    data->mTree = &tree;
    auto activity = std::make_shared<Ombrel::CreateDeviceContext>();
    // The activity stops once the body is ready in mRequestBody; sending is the work of separate
    // operations. The empty journal at the end of the test holds for all three runs.
    EXPECT_EQ(activity->run(StateMachine::DataPtr(data)), 200);
    EXPECT_EQ(data->mHasZmlTree, markup);
    const json body = json::parse(data->mRequestBody);
    EXPECT_EQ(body["SerialNumber"], "S1");
    EXPECT_EQ(body["Settings"].contains(markup ? "Language" : "Backlight"), true) << body.dump();
  }
  // Without settings: the device fields alone.
  TestSupport::LogCapture log;
  auto data = client->newData();
  pt::ptree bare = watchTree("S1");
  // With "zml" gone and no "settings" put in its place, neither set of rules has anything to send.
  // This is still a success, and the body has no "Settings" member at all, not an empty one.
  bare.erase("zml");
  data->mTree = &bare;
  auto activity = std::make_shared<Ombrel::CreateDeviceContext>();
  EXPECT_EQ(activity->run(StateMachine::DataPtr(data)), 200);
  EXPECT_FALSE(json::parse(data->mRequestBody).contains("Settings"));
  EXPECT_TRUE(log.has(LOG_LEVEL_DEBUG, "No settings from device. Getting full settings from KV."));
  EXPECT_TRUE(server.journal().empty());
}

TEST_F(SettingsSyncTest, DisplayedAddressesSkipEmptyPiecesAndRepeatAsTheyCome) {
  // ",/rules/1,," splits into four pieces of which three are empty, leaving one request for mode
  // A. Mode B names the same address and asks again, so the total is 2.
  knownDevice({{"CustomModes", json::array({{{"Name", "A"}, {"DisplayedRuleURIs", ",/rules/1,,"}},
                                            {{"Name", "B"}, {"DisplayedRuleURIs", "/rules/1"}}})},
               {"CustomModeGroups", json::array()}});
  pt::ptree tree = watchTree("S1");
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  std::size_t fetched = 0;
  for (const std::string& line : requests()) fetched += line == "GET /rules/1";
  EXPECT_EQ(fetched, 2u);
  std::vector<std::string> indexes;
  for (const auto& [name, mode] : tree.get_child("custom_modes"))
    for (const auto& [item, entry] : mode.get_child("rulelist"))
      indexes.push_back(entry.get<std::string>("index"));
  // Empty pieces use up no index: A's rule is 0 although it follows a leading comma, and B's rule
  // is 1.
  EXPECT_EQ(indexes, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(childCount(tree, "rules", "rule"), 2u);
  // An empty group list leaves the tree without groups.
  EXPECT_FALSE(tree.get_child_optional("sport_modes"));
}

// Every displayed rule address is one request: the sport modes' addresses
// together past the limit end the synchronisation with 417, none asked.
TEST_F(SettingsSyncTest, DisplayedAddressesPastTheLimitAreNeverAsked) {
  const struct {
    std::uint32_t limit;
    Ombrel::ServiceCode code;
    // Mode A names two addresses and mode B one, three in all. Under a limit of 2 neither mode
    // exceeds it alone, so the sum must be what is compared. With a limit of 3 the whole run makes
    // more requests than that and still succeeds: its fixed requests do not count.
    std::size_t fetched;
  } cases[] = {{3, 200, 3}, {2, 417, 0}};
  for (const auto& c : cases) {
    server.clearJournal();
    knownDevice({{"CustomModes", json::array({{{"Name", "A"}, {"DisplayedRuleURIs", "/rules/1,/rules/1"}},
                                              {{"Name", "B"}, {"DisplayedRuleURIs", "/rules/1"}}})}});
    const auto limited = limitedService(c.limit);
    ASSERT_TRUE(limited);
    TestSupport::LogCapture log;
    pt::ptree tree = watchTree("S1");
    EXPECT_EQ(limited->syncDeviceSettings(tree, false), c.code) << c.limit;
    std::size_t fetched = 0;
    for (const std::string& line : requests()) fetched += line == "GET /rules/1";
    // Zero for the refused case shows that the addresses are counted before the first is fetched,
    // not while fetching.
    EXPECT_EQ(fetched, c.fetched) << c.limit;
    EXPECT_EQ(log.has(LOG_LEVEL_ERROR, "GetCustomModesRules the service's data asks for 3 requests"),
              c.code == 417)
        << c.limit;
  }
}

TEST_F(SettingsSyncTest, RuleAnswersWithoutTypeOrValidActivityTakeTheDefaults) {
  devices.serve("/r/bare", json{{"Name", "bare"}, {"Binary", {0}}});
  devices.serve("/r/far", json{{"RuleID", 7}, {"ActivityID", 300}, {"Binary", {1}}});
  devices.serve("/r/text", json{{"RuleID", 8}, {"ActivityID", "x"}, {"Binary", {1}}});
  knownDevice({{"CustomModes", json::array({{{"Name", "A"},
                                             {"DisplayedRuleURIs", "/r/bare,/r/far,/r/text"}}})}});
  pt::ptree tree = watchTree("S1");
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  std::vector<std::string> rules;
  for (const auto& [name, entry] : tree.get_child("rules"))
    rules.push_back(entry.get<std::string>("id") + ":" + entry.get<std::string>("type") + ":" +
                    entry.get<std::string>("activityid"));
  // A missing identifier becomes 0 and a missing type "generic". The activity falls back to 1 when
  // it is absent, when it is text, and also when it is a number out of range such as 300.
  EXPECT_EQ(rules, (std::vector<std::string>{"0:generic:1", "7:generic:1", "8:generic:1"}));
}

// Failures of the sport mode step: the device tree keeps the merged record
// but no modes, and the call reports the failure.
TEST_F(SettingsSyncTest, SportModeFailures) {
  struct Case {
    std::string name;
    json settings;
    std::function<void()> script;
  };
  const std::vector<Case> table = {
      {"an identifier that is no number",
       {{"CustomModeGroups", json::array({{{"Name", "G"}, {"CustomModeIDs", {"11", "abc"}}}})}},
       [] {}},
      {"an unavailable rule", json::object(),
       [this] { devices.setScript("GET", "/rules/2", Script::Unavailable); }},
      {"a rule that is no JSON", json::object(),
       [this] { devices.setScript("GET", "/rules/1", Script::NotJson); }},
      {"a rule without binary",
       {{"CustomModes", json::array({{{"Name", "A"}, {"DisplayedRuleURIs", "/r/nobinary"}}})}},
       [this] { devices.serve("/r/nobinary", json{{"RuleID", 3}}); }},
  };
  for (const Case& c : table) {
    server.clearJournal();
    knownDevice(c.settings);
    c.script();
    pt::ptree tree = watchTree("S1");
    // Whatever went wrong in this step, the caller sees 417, even where the rule's own answer was
    // an unavailable service.
    EXPECT_EQ(service->syncDeviceSettings(tree, false), 417) << c.name;
    EXPECT_FALSE(tree.get_child_optional("custom_modes")) << c.name;
    // With rule 2 unavailable, rule 1 has already been fetched, yet no "rules" child appears:
    // results reach the tree after the whole step has succeeded, not one by one.
    EXPECT_FALSE(tree.get_child_optional("rules")) << c.name;
    EXPECT_FALSE(tree.get_child_optional("zml.Plans")) << c.name;
    for (const std::string& line : requests())
      EXPECT_EQ(line.find("/members/private"), std::string::npos) << c.name;
    // The double keeps its scripts between rounds, so a failure left in place would spoil the next
    // case.
    for (const char* script : {"/rules/1", "/rules/2"})
      devices.setScript("GET", script, Script::Normal);
  }
}

TEST_F(SettingsSyncTest, AnIdentifierThatIsNoNumberIsADataError) {
  knownDevice({{"CustomModeGroups", json::array({{{"Name", "G"}, {"CustomModeIDs", {"abc"}}}})}});
  auto client = openClient();
  auto data = client->newData();
  pt::ptree tree = watchTree("S1");
  data->mTree = &tree;
  // The activity runs by itself here, with no earlier step to fill in the serial.
  data->mSerial = "S1";
  auto activity = std::make_shared<Ombrel::CustomModesContext>();
  TestSupport::LogCapture log;
  // The activity gives 500 for bad data while the data's status is 417, the code that the client
  // returned for such an identifier in SportModeFailures.
  EXPECT_EQ(activity->run(StateMachine::DataPtr(data)), 500);
  EXPECT_EQ(data->mStatus, 417);
  EXPECT_EQ(data->getHttpCode(), Ombrel::httpError(500));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Invalid CustomModeID entry"));
  EXPECT_FALSE(tree.get_child_optional("sport_modes"));
  // The modes themselves are fine, but a bad group keeps them out of the tree as well.
  EXPECT_FALSE(tree.get_child_optional("custom_modes"));
}

TEST_F(SettingsSyncTest, ThePlanRangeEndsOnTheLastDayOfAShorterMonth) {
  // Six months after August 31 would be February 31, which does not exist. The range ends on
  // February 28 instead, as 2027 is no leap year.
  today() = boost::gregorian::date(2026, 8, 31);
  knownDevice();
  pt::ptree tree = watchTree("S1");
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  // Without this flag the test would pass when no plan request was made, since the loop would then
  // check nothing.
  bool asked = false;
  for (const auto& entry : server.journal())
    if (entry.path == "/training/plannedtrainingprogram/plannedtrainingprogrammoves") {
      asked = true;
      EXPECT_NE(entry.query.find("&startdate=2026-08-31&enddate=2027-02-28&"), std::string::npos)
          << entry.query;
    }
  EXPECT_TRUE(asked);
}

TEST_F(SettingsSyncTest, TrainingProgramCases) {
  struct Case {
    std::string name;
    std::function<void()> script;
    int status;
    std::size_t plans;       // "Plan" children of "zml.Plans"
    bool plansWritten;
    bool memberConverted;
    bool rulesRead;          // the device rule list was asked for
  };
  const std::vector<Case> table = {
      {"no plans", [this] { devices.setPlans(json::array()); }, 200, 0, true, true, true},
      {"member refused",
       [this] { devices.setScript("GET", "/members/private", Script::NotFound); }, 404, 0, false,
       false, false},
      {"plans that are no JSON",
       [this] {
         devices.setScript("GET", "/training/plannedtrainingprogram/plannedtrainingprogrammoves",
                           Script::NotJson);
       },
       417, 0, false, false, false},
      // Last: it replaces the member route for good.
      {"plans without member record",
       [this] { server.route("GET", "/members/private", ServiceDouble::Reply::json(200, "")); },
       417, 1, true, false, false},
  };
  for (const Case& c : table) {
    server.clearJournal();
    knownDevice();
    // Run after knownDevice(), which sets the plans anew and would otherwise overwrite the empty
    // list of the first case.
    c.script();
    pt::ptree tree = watchTree("S1");
    EXPECT_EQ(service->syncDeviceSettings(tree, false), c.status) << c.name;
    EXPECT_EQ(childCount(tree, "zml.Plans", "Plan"), c.plans) << c.name;
    EXPECT_EQ(static_cast<bool>(tree.get_child_optional("zml.Plans")), c.plansWritten) << c.name;
    EXPECT_EQ(tree.get_optional<std::string>("zml.DeviceSettings.Personal.MaxHR").has_value(),
              c.memberConverted)
        << c.name;
    std::size_t lists = 0;
    for (const std::string& line : requests()) lists += line == std::string("GET ") + kRulesUri;
    EXPECT_EQ(lists, c.rulesRead ? 1u : 0u) << c.name;
    devices.setScript("GET", "/members/private", Script::Normal);
    devices.setScript("GET", "/training/plannedtrainingprogram/plannedtrainingprogrammoves",
                      Script::Normal);
    devices.setMember({{"BirthYear", 1980}, {"MaxHR", 190}});
    devices.setPlans(json::array({{{"Name", "Base"}, {"DurationWeeks", 4}}}));
  }
}

// The device's own rule list: what reaches "userdevicerules" and the
// device's "zml.DeviceSettings.Rules", and what leaves them alone.
TEST_F(SettingsSyncTest, DeviceRuleListCases) {
  struct Case {
    std::string name;
    json settings;
    Script script;
    int status;
    std::vector<std::string> ids;  // of "zml.DeviceSettings.Rules"; {"99"} unchanged
    bool listAsked;
  };
  // A failed request or an unreadable answer gives 417 and leaves the watch's 99 in place; the 401
  // and the 503 are not passed on. An object instead of an array counts as an empty list. A first
  // identifier of zero or an empty address means that the device has no rules: nothing is asked,
  // the call succeeds, and the watch's list is emptied.
  const std::vector<Case> table = {
      {"two rules", json::object(), Script::Normal, 200, {"1", "2"}, true},
      {"refused", json::object(), Script::Unauthorized, 417, {"99"}, true},
      {"unavailable", json::object(), Script::Unavailable, 417, {"99"}, true},
      {"no JSON", json::object(), Script::NotJson, 417, {"99"}, true},
      {"an object", json::object(), Script::ObjectForArray, 200, {}, true},
      {"first identifier zero", {{"RuleIDs", {0, 5}}}, Script::Normal, 200, {}, false},
      {"no list address", {{"RulesURI", ""}}, Script::Normal, 200, {}, false},
  };
  for (const Case& c : table) {
    server.clearJournal();
    knownDevice(c.settings);
    devices.setScript("GET", kRulesUri, c.script);
    pt::ptree tree = watchTree("S1");
    EXPECT_EQ(service->syncDeviceSettings(tree, false), c.status) << c.name;
    std::vector<std::string> ids;
    for (const auto& [name, id] : tree.get_child("zml.DeviceSettings.Rules")) ids.push_back(id.data());
    EXPECT_EQ(ids, c.ids) << c.name;
    if (c.status == 200)
      EXPECT_EQ(childCount(tree, "userdevicerules", "rule"), c.ids.size()) << c.name;
    else
      EXPECT_FALSE(tree.get_child_optional("userdevicerules")) << c.name;
    std::size_t asked = 0;
    for (const std::string& line : requests()) asked += line == std::string("GET ") + kRulesUri;
    EXPECT_EQ(asked, c.listAsked ? 1u : 0u) << c.name;
  }
  // A valid empty list empties the device's list.
  server.clearJournal();
  devices.setScript("GET", kRulesUri, Script::Normal);
  knownDevice();
  // Served after knownDevice(), which sets up the two usual rules at this same address.
  devices.serve(kRulesUri, json::array());
  pt::ptree tree = watchTree("S1");
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  // get_child throws when the child is missing, so these two lines also prove that both lists
  // exist and are merely empty.
  EXPECT_TRUE(tree.get_child("zml.DeviceSettings.Rules").empty());
  EXPECT_TRUE(tree.get_child("userdevicerules").empty());
}

TEST_F(SettingsSyncTest, DeviceRulesWithoutTypeOrBinaryGetEmptyOnes) {
  knownDevice();
  devices.serve(kRulesUri, json::array({{{"RuleID", 4}, {"Name", "x"}}}));
  pt::ptree tree = watchTree("S1");
  // Removes the watch's own list, so that the last check can show that identifiers go into a list
  // already there and that none is created for them.
  tree.get_child("zml.DeviceSettings").erase("Rules");
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  EXPECT_EQ(tree.get<std::string>("userdevicerules.rule.id"), "4");
  // More lenient than for displayed rules: there a missing type becomes "generic" and a missing
  // binary fails the whole step, while here both simply stay empty. The activity defaults to 1 in
  // both.
  EXPECT_EQ(tree.get<std::string>("userdevicerules.rule.type"), "");
  EXPECT_EQ(tree.get<std::string>("userdevicerules.rule.activityid"), "1");
  EXPECT_TRUE(tree.get_child("userdevicerules.rule.binarydata").empty());
  // Without its own list the device gets none.
  EXPECT_FALSE(tree.get_child_optional("zml.DeviceSettings.Rules"));
}

TEST_F(SettingsSyncTest, MissingRulesFailTheStepThatNeedsThem) {
  struct Case {
    std::string missing;
    std::size_t requests;  // made before the failing step
  };
  // "device" is needed before the first request. "custom_mode" is needed after the read, the
  // update, the second read and three rules, which makes 6. "Plan" comes after two more, the plans
  // and the member record, which makes 8.
  const std::vector<Case> table = {{"device", 0}, {"custom_mode", 6}, {"Plan", 8}};
  for (const Case& c : table) {
    server.clearJournal();
    knownDevice();
    // The fixture document without that tree adapter.
    std::ifstream in(HOLVINE_SYNC_RULES);
    std::stringstream text;
    text << in.rdbuf();
    std::string document = text.str();
    // The closing quote belongs to the search text; without it "custom_mode" would also match a
    // tree named "custom_modes".
    const std::string head = "<tree name=\"" + c.missing + "\"";
    const std::size_t start = document.find(head);
    ASSERT_NE(start, std::string::npos) << c.missing;
    const std::size_t end = document.find("</tree>", start);
    // Cuts from the opening tag through the closing one; 7 is the length of "</tree>".
    document.erase(start, end + 7 - start);
    loadRules(document);
    TestSupport::LogCapture log;
    pt::ptree tree = watchTree("S1");
    EXPECT_EQ(service->syncDeviceSettings(tree, false), 417) << c.missing;
    EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "\"" + c.missing + "\"")) << c.missing;
    EXPECT_EQ(server.journal().size(), c.requests) << c.missing;
    // The rules are shared with the rounds that follow, so the complete document is loaded again.
    testRules().initFromFile(HOLVINE_SYNC_RULES);
  }
}

TEST_F(SettingsSyncTest, TheCreateAfterANotFoundStartsAfreshTheOneAfterARefusalDoesNot) {
  devices.serveSerial("S1");
  auto client = openClient();
  struct Case {
    std::function<std::shared_ptr<StateMachine::Operation>()> make;
    int httpAfter;
  };
  const std::vector<Case> table = {
      {[] { return std::make_shared<Ombrel::CreateNotFoundDevice>(); }, 0},
      {[] { return std::make_shared<Ombrel::CreateUnauthorizedDevice>(); }, 401},
  };
  int round = 0;
  for (const Case& c : table) {
    auto data = client->newData();
    pt::ptree tree = watchTree("C" + std::to_string(++round));
    data->mTree = &tree;
    // These operations post the body they find, so the test has to prepare it as
    // CreateDeviceContext would.
    data->mRequestBody = json{{"SerialNumber", tree.get<std::string>("device.serial")}}.dump();
    data->setHttpCode(Ombrel::httpError(401), "refused");
    EXPECT_EQ(c.make()->run(StateMachine::DataPtr(data)), 200);
    EXPECT_EQ(data->mStatus, 200);
    // Both posts succeed and set the status to 200. The difference is the recorded HTTP error: the
    // create after a 404 clears it to 0, the one after a refusal keeps the 401 put in above.
    EXPECT_EQ(data->getHttpCode().value(), c.httpAfter);
  }
  EXPECT_EQ(requests(), (std::vector<std::string>{"POST /userdevices/", "POST /userdevices/"}));
}

TEST_F(SettingsSyncTest, ASecondRunReplacesTheModesAndAddsAnotherRulesChild) {
  knownDevice();
  pt::ptree tree = watchTree("S1");
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  EXPECT_EQ(tree.count("custom_modes"), 1u);
  EXPECT_EQ(tree.count("sport_modes"), 1u);
  // Unlike the two mode lists, "rules" is added and not replaced. A lookup by name finds the first
  // child, so after a second run it gives the entries of the first.
  EXPECT_EQ(tree.count("rules"), 2u);
  EXPECT_EQ(childCount(tree, "custom_modes", "custom_mode"), 2u);
}

TEST_F(SettingsSyncTest, ARecordWithoutModesAsksForNoRuleAndWritesNoModes) {
  devices.putRecord("S1", json{{"SerialNumber", "S1"}, {"Settings", {{"Language", "fi"}}}});
  pt::ptree tree = watchTree("S1");
  EXPECT_EQ(service->syncDeviceSettings(tree, false), 200);
  // The search text starts with a slash on purpose: "/rules/" matches displayed rules but not the
  // device's list under "/devicerules/".
  for (const std::string& line : requests()) EXPECT_EQ(line.find("/rules/"), std::string::npos);
  EXPECT_FALSE(tree.get_child_optional("custom_modes"));
  EXPECT_FALSE(tree.get_child_optional("sport_modes"));
  EXPECT_FALSE(tree.get_child_optional("rules"));
}

}  // namespace
}  // namespace CloudTest
