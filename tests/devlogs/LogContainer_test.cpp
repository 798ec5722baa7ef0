// The log container model in both kinds: the behaviour they share (typed
// tests over the factories), the texts and errors of each kind, views,
// arrays (insert, erase, the stable sort) and containers made from device
// records by field maps.
#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Log.h"
#include "devlogs/LogContainer.h"
#include "support/LogCapture.h"

namespace {

using Holvine::LogArray;
using Holvine::LogArrayFactory;
using Holvine::LogContainer;
using Holvine::LogContainerFactory;
namespace pt = boost::property_tree;

// Typed tests are listed by type, while the container kind is an enum value. Wrapping the value in
// a type of its own lets the two kinds stand in a type list.
template <LogContainer::ContainerType Kind>
struct KindOf {
  static constexpr LogContainer::ContainerType value = Kind;
};

// Makes containers and arrays of the kind under test, so one test body states the behaviour both
// kinds must share. The tests reach these members through "this->", as the base class depends on
// the template parameter.
template <typename K>
class BothKinds : public ::testing::Test {
 protected:
  static constexpr LogContainer::ContainerType kKind = K::value;
  std::shared_ptr<LogContainer> container() { return LogContainerFactory::create(kKind); }
  std::shared_ptr<LogArray> array() { return LogArrayFactory::create(kKind); }
};

using Kinds =
    ::testing::Types<KindOf<LogContainer::CONTAINER_PTREE>, KindOf<LogContainer::CONTAINER_JSON>>;
// Puts a readable word in the test names in place of the type's index, which is why the argument
// is ignored.
struct KindName {
  template <typename K>
  static std::string GetName(int) {
    return K::value == LogContainer::CONTAINER_PTREE ? "Ptree" : "Json";
  }
};
TYPED_TEST_SUITE(BothKinds, Kinds, KindName);

// A kind the factories do not know gives a null pointer and no exception, so a caller with a kind
// taken from outside has to test the result.
TYPED_TEST(BothKinds, FactoriesGiveTheKindAndNothingForOtherKinds) {
  EXPECT_EQ(this->container()->getContainerType(), this->kKind);
  EXPECT_TRUE(this->container()->empty());
  EXPECT_EQ(LogContainerFactory::create(static_cast<LogContainer::ContainerType>(2)), nullptr);
  EXPECT_EQ(LogArrayFactory::create(static_cast<LogContainer::ContainerType>(7)), nullptr);
}

TYPED_TEST(BothKinds, ValuesReadBackAtNestedKeys) {
  auto c = this->container();
  c->setString("a.s", "text");
  c->setDouble("a.d", 0.1);
  // 4000000000 is above the largest 32-bit signed value, 2147483647, so it would not survive a
  // detour through int.
  c->setUint("a.u", 4000000000u);
  c->setInt("a.i", -7);
  c->setBool("b", true);
  EXPECT_EQ(c->getString("a.s"), "text");
  EXPECT_DOUBLE_EQ(c->getDouble("a.d"), 0.1);
  EXPECT_EQ(c->getUint("a.u"), 4000000000u);
  EXPECT_EQ(c->getInt("a.i"), -7);
  EXPECT_TRUE(c->getBool("b"));
  EXPECT_TRUE(c->hasProperty("a.d"));
  EXPECT_FALSE(c->hasProperty("a.x"));
  // The size counts direct children: "a" and "b" here, and the four values under "a" below.
  // Setting "a.s" created "a" on the way.
  EXPECT_EQ(c->size(), 2u);
  EXPECT_FALSE(c->empty());
  EXPECT_EQ(c->getContainer("a")->size(), 4u);
}

// getContainer gives a view into the parent, so a write through it shows up there at once.
// setContainer takes a copy, so later changes to the source, such as "a.b" becoming 5, do not
// reach it.
TYPED_TEST(BothKinds, ViewsWriteIntoTheirParent) {
  auto c = this->container();
  c->setInt("a.b", 1);
  auto view = c->getContainer("a");
  view->setInt("c", 2);
  EXPECT_EQ(c->getInt("a.c"), 2);
  auto copy = this->container();
  copy->setContainer("x", c->getContainer("a"));
  c->setInt("a.b", 5);
  EXPECT_EQ(copy->getInt("x.b"), 1);           // a copy, not a view
  // The source is a view of the very node being replaced. An implementation that emptied the
  // target before copying would lose the content, and "a.c" would be gone.
  c->setContainer("a", c->getContainer("a"));  // onto itself
  EXPECT_EQ(c->getInt("a.c"), 2);
}

// Null is a value: the key remains and is still reported as present. Erasing takes the key away
// too.
TYPED_TEST(BothKinds, SetNullKeepsTheKeyAndEraseAndClearRemove) {
  auto c = this->container();
  c->setInt("k", 1);
  c->setNull("k");
  EXPECT_TRUE(c->hasProperty("k"));
  c->setInt("m", 2);
  c->erase("m");
  EXPECT_FALSE(c->hasProperty("m"));
  c->clear();
  EXPECT_TRUE(c->empty());
  EXPECT_EQ(c->size(), 0u);
}

// Children are numbered in the order each kind keeps them. The tree keeps the order of insertion,
// so "b" is 0 and "a" is 1; JSON sorts by name, so "a" comes first.
TYPED_TEST(BothKinds, IndexedChildrenGiveNameAndNothingPastTheEnd) {
  auto c = this->container();
  c->setInt("b.x", 1);
  c->setArray("a", this->array());
  std::string name = "unchanged";
  // There are two children, so index 2 is just past the end. It gives null and must leave the
  // caller's name as it was.
  EXPECT_EQ(c->getContainer(2, name), nullptr);
  EXPECT_EQ(name, "unchanged");
  ASSERT_NE(c->getArray(c->getContainerType() == LogContainer::CONTAINER_JSON ? 0 : 1, name),
            nullptr);
  EXPECT_EQ(name, "a");
}

TYPED_TEST(BothKinds, ArraysHoldScalarsAndContainersInOrder) {
  auto a = this->array();
  // The std::string is spelled out: a bare literal is a pointer, and the language ranks its
  // conversion to bool above the one to std::string.
  a->push_back(std::string("s"), "E");
  a->push_back(1.5, "E");
  a->push_back(3u, "E");
  a->push_back(-3, "E");
  a->push_back(false, "E");
  // An element is copied into the array on push_back, so the caller keeps ownership of its
  // container and can change and reuse it, as the tests below do.
  auto element = this->container();
  element->setInt("v", 9);
  a->push_back(element.get(), "E");
  ASSERT_EQ(a->size(), 6u);
  EXPECT_EQ(a->getString(0), "s");
  EXPECT_DOUBLE_EQ(a->getDouble(1), 1.5);
  EXPECT_EQ(a->getUint(2), 3u);
  EXPECT_EQ(a->getInt(3), -3);
  EXPECT_FALSE(a->getBool(4));
  EXPECT_EQ(a->getContainer(5)->getInt("v"), 9);
  a->setValue(0, std::string("t"));
  a->setValue(2, 4u);
  EXPECT_EQ(a->getString(0), "t");
  EXPECT_EQ(a->getUint(2), 4u);
  // Erasing moves the later elements down by one. Five remain, at 0 to 4, so index 5, which held
  // the container a moment ago, is now out of range.
  a->erase(0);
  EXPECT_EQ(a->size(), 5u);
  // Reading, erasing and setting past the end throw, unlike insert, which ignores such an index.
  EXPECT_THROW(a->getInt(5), std::out_of_range);
  EXPECT_THROW(a->erase(5), std::out_of_range);
  EXPECT_THROW(a->setValue(9, 1), std::out_of_range);

  auto c = this->container();
  c->setArray("list", a);
  EXPECT_EQ(c->getArray("list")->size(), 5u);
}

TYPED_TEST(BothKinds, InsertPastTheEndDoesNothing) {
  auto a = this->array();
  auto element = this->container();
  for (int i = 0; i < 3; ++i) {
    element->setInt("n", i);
    a->push_back(element.get(), "Sample");
  }
  element->setInt("n", 7);
  // With three elements, index 4 is beyond even the position after the last. Index 3 is left out
  // here because the kinds differ on it: JSON appends, the tree does nothing.
  a->insert(4, element.get(), "Sample");
  EXPECT_EQ(a->size(), 3u);
  a->insert(0, element.get(), "Sample");
  ASSERT_EQ(a->size(), 4u);
  EXPECT_EQ(a->getContainer(0)->getInt("n"), 7);
  EXPECT_EQ(a->getContainer(1)->getInt("n"), 0);
}

// Equal times keep the order in which they were added. The element without a time counts as 0, so
// it goes between -1 (tag 3) and the two 2s (tags 1 and 4), ahead of the two 5s (tags 0 and 2).
TYPED_TEST(BothKinds, SortDoubleIsStableAndCountsMissingAsZero) {
  auto a = this->array();
  auto element = this->container();
  const std::vector<std::pair<double, int>> input = {{5, 0}, {2, 1}, {5, 2}, {-1, 3}, {2, 4}};
  for (const auto& [time, tag] : input) {
    // The same container is refilled for each element; without clearing it, a key from the round
    // before would be carried along.
    element->clear();
    element->setDouble("Time", time);
    element->setInt("tag", tag);
    a->push_back(element.get(), "Sample");
  }
  element->clear();
  element->setInt("tag", 5);  // no Time
  a->push_back(element.get(), "Sample");
  // No conversion function is given: numbers, and the missing key, must sort without one.
  a->sortDouble("Time", {});
  std::vector<int> tags;
  for (std::size_t i = 0; i < a->size(); ++i) tags.push_back(a->getContainer(i)->getInt("tag"));
  EXPECT_EQ(tags, (std::vector<int>{3, 5, 1, 4, 0, 2}));
}

// The content is moved out of the element, which ends up empty and ready for use again. The second
// element then holds "n" and no Time left over from the first.
TYPED_TEST(BothKinds, AppendMovedLeavesTheSourceEmpty) {
  auto a = this->array();
  auto element = this->container();
  element->setDouble("Time", 1.5);
  element->setString("SampleType", "periodic");
  Holvine::appendMoved(*a, *element, "Sample");
  EXPECT_TRUE(element->empty());
  ASSERT_EQ(a->size(), 1u);
  EXPECT_DOUBLE_EQ(a->getContainer(0)->getDouble("Time"), 1.5);
  element->setInt("n", 2);
  Holvine::appendMoved(*a, *element, "Sample");
  EXPECT_EQ(a->getContainer(1)->getInt("n"), 2);
  EXPECT_FALSE(a->getContainer(1)->hasProperty("Time"));
  const auto other = this->kKind == LogContainer::CONTAINER_JSON ? LogContainer::CONTAINER_PTREE
                                                                 : LogContainer::CONTAINER_JSON;
  // Content can be moved between two objects of the same kind only; a mismatch throws and is not
  // converted.
  EXPECT_THROW(Holvine::appendMoved(*a, *LogContainerFactory::create(other), "Sample"),
               std::invalid_argument);
}

// The same rule holds for each way of nesting one object in another: a container or an array under
// a key, and an element in an array.
TYPED_TEST(BothKinds, OtherKindsAreRefused) {
  const auto other = this->kKind == LogContainer::CONTAINER_JSON ? LogContainer::CONTAINER_PTREE
                                                                 : LogContainer::CONTAINER_JSON;
  auto c = this->container();
  EXPECT_THROW(c->setContainer("x", LogContainerFactory::create(other)), std::invalid_argument);
  EXPECT_THROW(c->setArray("x", LogArrayFactory::create(other)), std::invalid_argument);
  EXPECT_THROW(this->array()->push_back(LogContainerFactory::create(other).get(), "E"),
               std::invalid_argument);
}

// ---- Property tree form ----------------------------------------------------

TEST(LogContainerPtree, NumbersAreWrittenAsTheTreeWritesThem) {
  // A double is written with 17 significant digits, enough to read the same value back. That is
  // why 0.1 becomes 0.10000000000000001, while 1.5, which is exact in binary, stays short.
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  c->setDouble("a.b", 0.1);
  EXPECT_EQ(c->getString("a.b"), "0.10000000000000001");
  c->setDouble("a.b", 1.5);
  EXPECT_EQ(c->getString("a.b"), "1.5");
  c->setBool("t", true);
  EXPECT_EQ(c->getString("t"), "true");
  // Same text as the tree's own stream conversion.
  pt::ptree tree;
  // Any shortcut for whole numbers has to agree with the stream at its edges. 1e16 has 17 digits
  // and is written out in full, while 1e17 has 18 and takes an exponent. Negative zero must keep
  // its sign.
  for (double v : {1e-300, 123456789.125, -2.5e17, 294.65, 1.0 / 3, 0.0, -0.0, 1.0, -1.0, 100.0,
                   1e16, 99999999999999984.0, 1e17, -1e17, 9007199254740993.0,
                   -1152921504606846976.0, 0.5, -7.0, 4294967296.0}) {
    tree.put("v", v);
    c->setDouble("v", v);
    EXPECT_EQ(c->getString("v"), tree.get<std::string>("v")) << v;
  }
}

// A text that is no number and a path that does not exist raise different errors, so a caller can
// tell a bad value from a missing one.
TEST(LogContainerPtree, ReadsRaiseTheTreeErrors) {
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  c->setString("w", "word");
  EXPECT_THROW(c->getUint("w"), pt::ptree_bad_data);
  EXPECT_THROW(c->getDouble("missing"), pt::ptree_bad_path);
  EXPECT_THROW(c->getContainer("missing"), pt::ptree_bad_path);
  // JSON answers false to the same question.
  EXPECT_TRUE(c->hasProperty(""));  // the empty path is the node itself
}

TEST(LogContainerPtree, EraseTakesTheWholeKeyAsOneChild) {
  pt::ptree tree;
  tree.put("a.b", 1);
  // A path with '/' as its separator treats "a.b" as one name, so the tree now holds both a nested
  // b under a and a direct child literally called "a.b".
  tree.add_child(pt::ptree::path_type("a.b", '/'), pt::ptree("literal"));
  Holvine::LogContainerPtreeImpl c(&tree);
  // Unlike the setters and getters, erase in the tree form does not split the key at the dots. The
  // literal child goes and the nested value stays; to remove a nested value, erase it through a
  // view of its parent.
  c.erase("a.b");
  EXPECT_EQ(tree.get<int>("a.b"), 1);
  EXPECT_FALSE(tree.get_child_optional(pt::ptree::path_type("a.b", '/')));
}

// A tree has no arrays of its own: the elements are siblings that share the name given to
// push_back, and a number is kept as its text.
TEST(LogContainerPtree, ArrayElementsAreNamedChildren) {
  auto a = LogArrayFactory::create(LogContainer::CONTAINER_PTREE);
  for (int i = 0; i < 3; ++i) a->push_back(1u, "Sample");
  const auto& tree = static_cast<Holvine::LogArrayPtreeImpl&>(*a).tree();
  ASSERT_EQ(tree.size(), 3u);
  for (const auto& child : tree) {
    EXPECT_EQ(child.first, "Sample");
    EXPECT_EQ(child.second.data(), "1");
  }
  // insert at the size does nothing in the tree form
  auto element = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  a->insert(3, element.get(), "Sample");
  EXPECT_EQ(a->size(), 3u);
}

// The function is for text keys in JSON. The tree form ignores it and reads the text as a number,
// so "x" counts as 0 and moves ahead of 3.
TEST(LogContainerPtree, SortNeverCallsTheFunction) {
  auto a = LogArrayFactory::create(LogContainer::CONTAINER_PTREE);
  auto e = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  e->setString("Time", "3");
  a->push_back(e.get(), "S");
  e->setString("Time", "x");
  a->push_back(e.get(), "S");
  bool called = false;
  a->sortDouble("Time", [&called](const std::string&) {
    called = true;
    return 0.0;
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(a->getContainer(0)->getString("Time"), "x");
}

TEST(LogContainerPtree, SortReadsNumbersAsTheTreeDoes) {
  auto a = LogArrayFactory::create(LogContainer::CONTAINER_PTREE);
  auto e = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
  // A leading plus and blanks on either side are accepted. An exponent without digits, a value too
  // large for a double, and "inf" are not, and count as 0; those three stay in the order they were
  // added, between -1 and 2.5.
  const std::vector<std::string> texts = {"+5", " 3", "1e", "2.5", "-1", "1e400", "inf", "4 "};
  for (const std::string& text : texts) {
    e->setString("Time", text);
    a->push_back(e.get(), "S");
  }
  a->sortDouble("Time", {});
  std::vector<std::string> order;
  for (std::size_t i = 0; i < a->size(); ++i)
    order.push_back(a->getContainer(i)->getString("Time"));
  // Texts the tree cannot read as a number count as 0.
  EXPECT_EQ(order, (std::vector<std::string>{"-1", "1e", "1e400", "inf", "2.5", " 3", "4 ", "+5"}));
}

// getDouble gives what the tree's own get gives (the value, or its error)
// for every text, at keys of one step and of several.
TEST(LogContainerPtree, DoublesReadAsTheTreeReadsThem) {
  const std::vector<std::string> texts = {"2.5",
                                          "-1",
                                          "0",
                                          "1e3",
                                          "1E-3",
                                          "+5",
                                          " 3",
                                          "4 ",
                                          "1e",
                                          "1e400",
                                          "inf",
                                          "nan",
                                          "1.2.3",
                                          "-",
                                          "",
                                          "0x10",
                                          "12abc",
                                          "-0",
                                          "3.141592653589793",
                                          "123456789012345678901234567890"};
  // One key names a direct child and the other has to be followed through a parent, so both ways
  // of finding the value are compared with the tree.
  for (const std::string& key : {std::string("v"), std::string("a.v")}) {
    for (const std::string& text : texts) {
      auto c = LogContainerFactory::create(LogContainer::CONTAINER_PTREE);
      c->setString(key, text);
      pt::ptree tree;
      tree.put(key, text);
      boost::optional<double> expected;
      try {
        // The tree's own read decides what is expected. The optional stays empty when it rejects
        // the text, and getDouble must then throw the same error.
        expected = tree.get<double>(key);
      } catch (const pt::ptree_bad_data&) {
      }
      if (!expected) {
        EXPECT_THROW(c->getDouble(key), pt::ptree_bad_data) << key << " '" << text << "'";
        continue;
      }
      double value = 0;
      EXPECT_NO_THROW(value = c->getDouble(key)) << key << " '" << text << "'";
      // The bytes are compared because == takes -0 and 0 as equal, which would hide a lost sign
      // for the text "-0".
      EXPECT_EQ(std::memcmp(&value, &*expected, sizeof value), 0) << key << " '" << text << "'";
    }
  }
}

// The inner handler checks the message and throws again, so the outer expectation can still check
// the type. If nothing is thrown, the outer one fails.
TEST(LogContainerPtree, NullTreeIsRefused) {
  EXPECT_THROW(
      {
        try {
          Holvine::LogContainerPtreeImpl c(nullptr);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Cannot initialize LogContainerPtreeImpl with null ptree.");
          throw;
        }
      },
      std::runtime_error);
}

// ---- JSON form -------------------------------------------------------------

std::string errorOf(const std::function<void()>& f) {
  // Returns the message of a runtime_error, or an empty text when nothing was thrown. Other
  // exceptions, such as out_of_range, are not caught and fail the calling test.
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Setting creates the objects along the key; reading creates none. The error names the whole key
// asked for, "z.b.c", even though the walk already ends at "z".
TEST(LogContainerJson, KeysMakeObjectsAndMissingKeysAreNamed) {
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  c->setUint("a.b.c", 7);
  EXPECT_EQ(c->getInt("a.b.c"), 7);
  EXPECT_NE(errorOf([&] { c->getString("a.b.c"); }), "");
  EXPECT_EQ(errorOf([&] { c->getDouble("a.x"); }), "Couldn't find the object with key a.x");
  EXPECT_EQ(errorOf([&] { c->getDouble("z.b.c"); }), "Couldn't find the object with key z.b.c");
  EXPECT_EQ(errorOf([&] { c->getDouble(""); }), "Empty key error.");
  EXPECT_FALSE(c->hasProperty(""));
  // Setting under the empty key is silently ignored, while reading it is an error. The size stays
  // 1.
  c->setString("", "nothing");
  EXPECT_EQ(c->size(), 1u);
  const auto& value = static_cast<Holvine::LogContainerJsonImpl&>(*c).value();
  EXPECT_EQ(Util::Json::write(value), R"({"a":{"b":{"c":7}}})");
}

// Two dots in a row enclose a segment with an empty name, which becomes a member like any other
// and is not skipped.
TEST(LogContainerJson, EmptySegmentsAreMembers) {
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  c->setInt("a..b", 1);
  EXPECT_EQ(Util::Json::write(static_cast<Holvine::LogContainerJsonImpl&>(*c).value()),
            R"({"a":{"":{"b":1}}})");
}

// A text cannot have members, so a key that runs through it cannot be set or erased. Both calls
// log an error and return without throwing, and the text "x" stays.
TEST(LogContainerJson, SettingBelowAValueLogsAndChangesNothing) {
  TestSupport::LogCapture log;
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  c->setString("a", "x");
  c->setInt("a.b", 1);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Setting value failed."));
  EXPECT_EQ(c->getString("a"), "x");
  c->erase("a.b");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "Erasing value failed."));
  // Earlier lines are dropped so that the count below covers just the two erase calls that follow.
  log.clear();
  c->erase("q.r");  // nothing to erase
  c->erase("");
  EXPECT_EQ(log.count("Erasing value failed."), 1u);
}

TEST(LogContainerJson, MembersComeInNameOrder) {
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  c->setInt("b", 1);
  c->setInt("a", 2);
  std::string name;
  // By index, a container comes back even though "a" holds a number; asking for a number as a
  // container by key throws instead.
  ASSERT_NE(c->getContainer(0, name), nullptr);
  EXPECT_EQ(name, "a");
  // The index exists but the member is no array. The result is null as it is past the end, yet the
  // name is filled in, so the name tells the two cases apart.
  EXPECT_EQ(c->getArray(1, name), nullptr);  // b is not an array
  EXPECT_EQ(name, "b");
}

TEST(LogContainerJson, EmptyAndKindErrors) {
  Util::Json::Value text("s");
  // A view can be laid on a value that is not an object. It then reports that it is not empty, but
  // it has no size to give.
  Holvine::LogContainerJsonImpl onText(&text);
  EXPECT_FALSE(onText.empty());
  EXPECT_THROW(onText.size(), std::runtime_error);
  Util::Json::Value null;
  // Constructing the view is enough to change the caller's null into an empty object, so that
  // members can be set through it.
  Holvine::LogContainerJsonImpl onNull(&null);
  EXPECT_EQ(null.type(), Util::Json::Value::obj_type);  // turned into an object in place
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  c->setInt("n", 1);
  EXPECT_EQ(errorOf([&] { c->getContainer("n"); }), "Not an object type.");
  EXPECT_EQ(errorOf([] { Holvine::LogContainerJsonImpl bad(nullptr); }),
            "Cannot initialize LogContainerJsonImpl with null JsonContainer.");
}

// JSON keeps the kind of number it was given: unsigned, signed or real. The 2 passed to setDouble
// is stored as a real, so it reads as a double but not as an unsigned.
TEST(LogContainerJson, KindsAsStored) {
  auto c = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  c->setUint("u", 1);
  c->setInt("i", -1);
  c->setDouble("d", 2);
  c->setNull("n");
  const auto& object = static_cast<Holvine::LogContainerJsonImpl&>(*c).value().get_obj();
  EXPECT_TRUE(object.at("u").is_uint64());
  EXPECT_FALSE(object.at("i").is_uint64());
  EXPECT_EQ(object.at("d").type(), Util::Json::Value::real_type);
  EXPECT_TRUE(object.at("n").is_null());
  EXPECT_DOUBLE_EQ(c->getDouble("u"), 1.0);  // integers read as doubles
  EXPECT_THROW(c->getUint("d"), std::runtime_error);
}

// An index equal to the size appends, which also makes insert at 0 work on an empty array. The
// sort key is text here, so the function turns it into a number: "a" into 1 and "b" into 2, which
// reverses the order of insertion.
TEST(LogContainerJson, InsertAtTheSizeAppendsAndSortUsesTheFunctionForText) {
  auto a = LogArrayFactory::create(LogContainer::CONTAINER_JSON);
  auto e = LogContainerFactory::create(LogContainer::CONTAINER_JSON);
  e->setString("k", "b");
  a->insert(0, e.get(), "");
  e->setString("k", "a");
  a->insert(1, e.get(), "");
  ASSERT_EQ(a->size(), 2u);
  a->sortDouble("k", [](const std::string& s) { return s == "a" ? 1.0 : 2.0; });
  EXPECT_EQ(a->getContainer(0)->getString("k"), "a");
}

// ---- Containers from device records -----------------------------------------

TYPED_TEST(BothKinds, FieldMapsGiveInternalUnits) {
  namespace S = Tessarine::Serialization;
  // Each row gives a key, the byte offset in the record, the stored type, its width in bytes and
  // its unit. A dotted key makes a nested value. The row with the null name ends the map, as no
  // length is passed along.
  const S::StructMap map[] = {
      {"HR", 0, S::TYPE_UINT8, 1, Unit::Bpm},
      {"Temp.Value", 1, S::TYPE_INT16, 2, Unit::CelsiusTenths},
      {"Speed", 3, S::TYPE_UINT16, 2, Unit::Kmh10E2},
      {"Name", 5, S::TYPE_STRING, 4, Unit::None},
      {nullptr, 0, S::TYPE_END, 0, Unit::None},
  };
  const unsigned char record[] = {120, 0xEB, 0x00, 0x10, 0x0E,
                                  'a', 'b',  0,    'z'};  // 23.5 °C, 36 km/h
  auto c = LogContainerFactory::create(map, record, this->kKind);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getContainerType(), this->kKind);
  // Rates are kept per second: 120 beats a minute are 2.
  EXPECT_DOUBLE_EQ(c->getDouble("HR"), 2.0);
  // Temperatures are kept in kelvin: 23.5 + 273.15 = 296.65.
  EXPECT_NEAR(c->getDouble("Temp.Value"), 296.65, 1e-9);
  // Speeds are kept in metres per second: 36 / 3.6 = 10.
  EXPECT_NEAR(c->getDouble("Speed"), 10.0, 1e-12);
  // The field is four bytes wide, but the text ends at the zero byte, so the "z" after it is not
  // read.
  EXPECT_EQ(c->getString("Name"), "ab");
  EXPECT_EQ(LogContainerFactory::create(map, record, static_cast<LogContainer::ContainerType>(5)),
            nullptr);
}

// hasProperty walks the key's segments as the reads do: the first child
// of each name, a missing or non-container segment ends the walk.
TYPED_TEST(BothKinds, HasPropertyWalksEverySegment) {
  auto c = this->container();
  c->setDouble("a.b.c", 1.5);
  c->setString("n", "text");
  c->setUint("e..x", 3);
  struct Case {
    const char* key;
    bool present;
  };
  // A key that goes on below a value, such as "a.b.c.d" or "n.x", is absent. Empty segments count
  // as names: "e..x" was set with one and is found, "e.x" is a different key, and "a." and ".a"
  // ask for a child with an empty name that does not exist.
  const Case cases[] = {{"a", true},    {"a.b", true},  {"a.b.c", true}, {"a.b.c.d", false},
                        {"a.c", false}, {"b", false},   {"n", true},     {"n.x", false},
                        {"e..x", true}, {"e.x", false}, {"a.", false},   {".a", false}};
  for (const Case& k : cases) EXPECT_EQ(c->hasProperty(k.key), k.present) << k.key;
}

}  // namespace
