// Credentials left out of trees that the library writes or logs.
#include "common/Credentials.h"

#include <gtest/gtest.h>

namespace {

namespace pt = boost::property_tree;

TEST(Credentials, SubtreesNamingCredentialsAreLeftOut) {
  pt::ptree tree;
  tree.put("zml.DeviceSettings.Personal.KestrovaCredentials.UserName", "walker");
  tree.put("zml.DeviceSettings.Personal.KestrovaCredentials.UserKey", "secret");
  tree.put("zml.DeviceSettings.Personal.Weight", "70");
  tree.put("zml.DeviceSettings.Units", "metric");
  tree.put("Credentials", "top");
  // These use add because a second put to the same path would replace the first value instead of
  // making a second child.
  tree.add("zml.List.Item", "1");
  tree.add("zml.List.Item", "2");

  // The same rule has to work at any depth: one match lies three levels down beside a sibling that
  // stays, the other directly under the root.
  const pt::ptree kept = Util::withoutCredentials(tree);
  EXPECT_FALSE(kept.get_child_optional("zml.DeviceSettings.Personal.KestrovaCredentials"));
  EXPECT_FALSE(kept.get_child_optional("Credentials"));
  EXPECT_EQ(kept.get<std::string>("zml.DeviceSettings.Personal.Weight"), "70");
  EXPECT_EQ(kept.get<std::string>("zml.DeviceSettings.Units"), "metric");
  EXPECT_EQ(kept.get_child("zml.List").count("Item"), 2u);  // repeated keys and order stay
  EXPECT_EQ(tree.get<std::string>("zml.DeviceSettings.Personal.KestrovaCredentials.UserKey"),
            "secret");  // the source is untouched
}

TEST(Credentials, KeysNamingCredentials) {
  struct Case {
    const char* key;
    bool credentials;
  };
  // A key matches when the word occurs anywhere in it, with its capital C. UserKey does not match
  // by itself; in the test above it disappears because its parent does.
  for (const Case& c : {Case{"KestrovaCredentials", true}, Case{"a.Credentials.b", true},
                        Case{"credentials", false}, Case{"UserKey", false}, Case{"", false}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Util::isCredentialsKey(c.key), c.credentials);
  }
}

}  // namespace
