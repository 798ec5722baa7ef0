// The adapter rule document read into the adapter registry: registration
// by name, lookups of sets and tree adapters, the formats kept for the rule
// interpreter, the documents that fail and what stays registered then, and
// the shipped config/ServiceAdapter.xml.
#include "sync/ServiceAdapterFactory.h"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace pt = boost::property_tree;

// The subclass gives the tests a public default constructor, so each test can build a factory
// object of its own instead of sharing one.
class TestFactory : public ServiceAdapterFactory {
 public:
  TestFactory() = default;
};

// The format of the first tree adapter of that name, or "<none>".
std::string formatOf(const ServiceAdapter& set, const std::string& tree) {
  const TreeAdapter* adapter = set.getAdapter(tree);
  return adapter ? adapter->getFormat() : "<none>";
}

// Registration goes by the name attribute alone: the elements are called service and other, and
// both are registered. Duplicates are treated differently on the two levels. A second set of the
// same name replaces the first as a whole, while a second tree of the same name inside one set is
// kept behind the first.
TEST(ServiceAdapterFactoryTest, LastSetOfANameWinsAndFirstTreeOfANameIsFound) {
  TestFactory factory;
  EXPECT_TRUE(
      factory.init("<adapters>"
                   "<service name=\"Kestrova\"><tree name=\"old\"/></service>"
                   "<other name=\"Second\"><tree name=\"x\"/></other>"
                   "<service name=\"Kestrova\">"
                   "  <tree name=\"a\"><node key=\"k1\" target=\"t1\" type=\"string\"/></tree>"
                   "  <tree name=\"b\" format=\"2\"/>"
                   "  <tree name=\"a\" format=\"2\"><node key=\"k2\"/></tree>"
                   "</service>"
                   "</adapters>"));
  ASSERT_TRUE(factory.hasAdapter("Kestrova"));
  ASSERT_TRUE(factory.hasAdapter("Second"));
  const auto set = factory.getAdapter("Kestrova");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->getName(), "Kestrova");
  // The three are a, b and the second a. The repeated tree counts towards the size although a
  // lookup by name does not reach it.
  EXPECT_EQ(set->size(), 3u);
  EXPECT_EQ(set->getAdapter("old"), nullptr);  // the first set was replaced

  const TreeAdapter* a = set->getAdapter("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getName(), "a");
  // The second tree called a has format 2, so an empty format shows that the first one was found.
  // The key k1 below tells them apart in the same way, since the second holds k2.
  EXPECT_EQ(a->getFormat(), "");
  // The rule tree is the whole element, attributes included.
  EXPECT_EQ(a->getRuleTree().get<std::string>("<xmlattr>.name"), "a");
  EXPECT_EQ(a->getRuleTree().get<std::string>("node.<xmlattr>.key"), "k1");
  EXPECT_EQ(formatOf(*set, "b"), "2");
  EXPECT_EQ(set->getAdapter("A"), nullptr);  // names are exact
  EXPECT_EQ(set->getAdapter(""), nullptr);
}

// The format is stored as raw text, neither trimmed nor checked against known values: " 2" keeps
// its blank and "3" is accepted here, though a tree adapter with format 3 converts nothing. An
// absent attribute and an empty one both read as "".
TEST(ServiceAdapterFactoryTest, FormatsAreKeptAsWritten) {
  TestFactory factory;
  factory.init(
      "<adapters><set name=\"S\">"
      "<tree name=\"one\"/><tree name=\"empty\" format=\"\"/><tree name=\"two\" format=\"2\"/>"
      "<tree name=\"three\" format=\"3\"/><tree name=\"text\" format=\" 2\"/>"
      "</set></adapters>");
  const auto set = factory.getAdapter("S");
  ASSERT_TRUE(set);
  const struct {
    const char* tree;
    const char* format;
  } cases[] = {{"one", ""}, {"empty", ""}, {"two", "2"}, {"three", "3"}, {"text", " 2"}};
  for (const auto& c : cases) EXPECT_EQ(formatOf(*set, c.tree), c.format) << c.tree;
}

TEST(ServiceAdapterFactoryTest, UnknownSetGivesAnEmptyHandleAndChangesNothing) {
  TestFactory factory;
  factory.init("<adapters><s name=\"Kestrova\"/></adapters>");
  EXPECT_FALSE(factory.hasAdapter("Parvel"));
  EXPECT_FALSE(factory.getAdapter("Parvel"));
  // Asked again after getAdapter, because a lookup that inserted an empty entry for an unknown
  // name, as operator[] of a map does, would make the set appear to exist from then on.
  EXPECT_FALSE(factory.hasAdapter("Parvel"));
  EXPECT_FALSE(factory.getAdapter("kestrova"));
  EXPECT_TRUE(factory.hasAdapter("Kestrova"));
}

TEST(ServiceAdapterFactoryTest, EmptyAndTreelessDocuments) {
  TestFactory factory;
  EXPECT_TRUE(factory.init("<adapters/>"));
  // An empty root counts as success and registers nothing, not even under the empty name.
  EXPECT_FALSE(factory.hasAdapter(""));
  // Only non-"tree" children (comments included) inside a set: a set with
  // no tree adapters.
  EXPECT_TRUE(
      factory.init("<adapters><s name=\"Bare\"><!-- rules later --><node/><trees name=\"x\"/>"
                   "<tree2 name=\"y\"/></s></adapters>"));
  const auto bare = factory.getAdapter("Bare");
  ASSERT_TRUE(bare);
  // Child names are compared whole, so trees and tree2 are passed over just like node and the
  // comment. The set itself is still registered, with size zero.
  EXPECT_EQ(bare->size(), 0u);
}

// Sets are registered one by one while the document is read, and there is no rollback. A failure
// therefore leaves the sets before it registered, but not the one it happened in: F and G fail on
// a tree without a name before their set is complete.
TEST(ServiceAdapterFactoryTest, BadDocumentsFailAndKeepEarlierSets) {
  TestFactory factory;
  factory.init("<adapters><s name=\"Keep\"><tree name=\"k\"/></s></adapters>");
  // This handle is taken before the failures and the later replacement, so that the end of the
  // test can check what it still refers to.
  const auto kept = factory.getAdapter("Keep");

  const struct {
    const char* document;
    // Null where the failure comes before a set is finished. The parser turns a comment or the
    // attributes of the root into child nodes of their own, which have no name attribute, so what
    // counts is whether they stand before or after the set.
    const char* registeredBefore;  // set of the document registered before the failure
  } badPaths[] = {
      {"<root/>", nullptr},
      {"<adapters><!-- a comment --><s name=\"A\"/></adapters>", nullptr},
      {"<adapters><s name=\"B\"/><!-- a comment --></adapters>", "B"},
      {"<adapters version=\"1\"><s name=\"C\"/></adapters>", nullptr},
      {"<adapters><s name=\"D\"/><s/></adapters>", "D"},
      {"<adapters><s name=\"E\"/><s other=\"x\"/></adapters>", "E"},
      {"<adapters><s name=\"F\"><tree/></s></adapters>", nullptr},
      {"<adapters><s name=\"G\"><tree format=\"2\"/></s></adapters>", nullptr},
  };
  // One factory serves all rows, so every set name is used in a single row; otherwise a set left
  // by an earlier row could satisfy the check.
  for (const auto& c : badPaths) {
    EXPECT_THROW(factory.init(std::string(c.document)), pt::ptree_bad_path) << c.document;
    if (c.registeredBefore) {
      EXPECT_TRUE(factory.hasAdapter(c.registeredBefore)) << c.document;
    }
  }
  for (const char* never : {"A", "C", "F", "G"}) EXPECT_FALSE(factory.hasAdapter(never)) << never;

  for (const char* malformed :
       {"<adapters>", "<adapters><s name=\"H\"></adapters>", "<adapters x></adapters>"})
    EXPECT_THROW(factory.init(std::string(malformed)), pt::xml_parser_error) << malformed;
  // The text is parsed completely before a set is registered, so H is absent even though its own
  // start tag is well formed.
  EXPECT_FALSE(factory.hasAdapter("H"));

  // A later init adds and replaces, never removes; held handles live on.
  factory.init("<adapters><s name=\"Keep\"><tree name=\"new\"/></s></adapters>");
  // The old set still has k while the factory already hands out the new one, so replacing a set
  // must exchange the object and not edit it in place.
  EXPECT_NE(kept->getAdapter("k"), nullptr);
  EXPECT_NE(factory.getAdapter("Keep")->getAdapter("new"), nullptr);
  // B came from a document that failed after it, and it survives the later successful init as
  // well.
  EXPECT_TRUE(factory.hasAdapter("B"));
}

TEST(ServiceAdapterFactoryTest, StreamAndFileInputs) {
  TestSupport::TempDir dir;
  TestFactory factory;
  std::istringstream in("<adapters><s name=\"FromStream\"/></adapters>");
  EXPECT_TRUE(factory.init(in));
  EXPECT_TRUE(factory.hasAdapter("FromStream"));

  TestSupport::writeFile(dir / "rules.xml", "<adapters><s name=\"FromFile\"/></adapters>");
  EXPECT_TRUE(factory.initFromFile((dir / "rules.xml").string()));
  EXPECT_TRUE(factory.hasAdapter("FromFile"));
  // A file that cannot be opened is reported with the same exception type as malformed XML.
  EXPECT_THROW(factory.initFromFile((dir / "missing.xml").string()), pt::xml_parser_error);
}

TEST(ServiceAdapterFactoryTest, ShippedDocumentNamesTheServiceTreeAdapters) {
  TestFactory factory;
  ASSERT_TRUE(
      factory.initFromFile((TestSupport::sourceDir() / "config" / "ServiceAdapter.xml").string()));
  const auto set = factory.getAdapter("Kestrova");
  ASSERT_TRUE(set);
  for (const char* name :
       {"device", "settings", "settings_zml2rest", "hardware", "firmware", "sport_mode",
        "custom_mode", "custom_mode_display", "Plan", "member_zml2rest", "rule", "waypoints",
        "waypoint_zml2rest", "waypoints_zml2rest", "routepoints", "timeline"}) {
    const TreeAdapter* adapter = set->getAdapter(name);
    // This must be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(adapter, nullptr) << name;
    // Only these two formats make a tree adapter convert. With another value, such as 3, it would
    // leave its target untouched without failing.
    EXPECT_TRUE(adapter->getFormat() == "" || adapter->getFormat() == "2") << name;
  }
}

// The registry is filled before the first thread starts, so this covers concurrent lookups only,
// not an init running beside them.
TEST(ServiceAdapterFactoryTest, LookupsFromSeveralThreads) {
  TestFactory factory;
  factory.init("<adapters><s name=\"K\"><tree name=\"a\"/><tree name=\"b\"/></s></adapters>");
  std::vector<std::thread> threads;
  // Each thread counts in its own element, and the vector is never resized while they run, so the
  // counters need no lock. They are read after the joins.
  std::vector<int> found(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs.
    threads.emplace_back([&factory, &found, t] {
      for (int i = 0; i < 1000; ++i) {
        const auto set = factory.getAdapter("K");
        if (set && set->getAdapter(i % 2 ? "a" : "b")) ++found[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, std::vector<int>(4, 1000));
}

}  // namespace
