// The tree adapter's rule interpreters: one table of rule snippets, source
// trees and directions with the target trees they give, the failures that
// end a conversion, the log lines, and conversions from several threads.
#include "sync/TreeAdapter.h"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Exceptions.h"
#include "support/LogCapture.h"
#include "support/XmlText.h"

namespace {

namespace pt = boost::property_tree;
using Tree = pt::ptree;

Tree xml(const std::string& text) { return TestSupport::xmlTree(text); }

// Builds an adapter from bare node elements. The parsed document is a temporary that is gone once
// this returns, so the adapter has to hold its own copy of the rules.
TreeAdapter adapter(const std::string& format, const std::string& nodes) {
  return TreeAdapter("t", xml("<tree>" + nodes + "</tree>").get_child("tree"), format);
}

// Every node as path=text; in order.
void flatten(const Tree& tree, const std::string& prefix, std::string& out) {
  // Visits children in document order and depth first, so the text fixes the order of siblings as
  // well as their values. Repeated names simply appear again, and inner nodes show with empty
  // text: a node T holding E with the text 1 gives "T=;T.E=1;".
  for (const auto& [name, child] : tree) {
    // At the top level there is no prefix, so the path starts with the name itself and not with a
    // dot.
    const std::string path = prefix.empty() ? name : prefix + "." + name;
    out += path + "=" + child.data() + ";";
    flatten(child, path, out);
  }
}

// The text of the root itself is not shown, and a tree without children gives an empty string. An
// expected "" therefore means that no node was written.
std::string flat(const Tree& tree) {
  std::string out;
  flatten(tree, "", out);
  return out;
}

// One row is one conversion. Going forward, the source holds the key paths and the result the
// target paths. In reverse the roles swap while the rule stays as it is: the rule from k to t
// reads t from the source and writes k, so before and after then describe the key side.
struct Case {
  // Also becomes part of the test name, where everything except letters and digits turns into an
  // underscore. Two names that differ only in punctuation would therefore collide.
  const char* name;
  // Selects the interpreter. With "2" values are rounded by type: a uint8 of 20.5 becomes 21 and
  // -20.5 becomes -21, half away from zero, while a float keeps its fraction. With "" an int32 of
  // 2.5 stays 2.5. With "3" nothing is converted. Decimals apply in format 2, where 1.25 with one
  // decimal gives 1.3, but a count that does not fit a signed byte, such as 200, has no effect.
  const char* format;
  // Nodes are run in the order written. A second node in a row is there to show that the
  // conversion goes on after a first one that was skipped or gave no value.
  const char* rules;
  const char* source;  // XML
  // The direction also decides the order of the steps. Forward, the unit comes before the bounds:
  // 1.5 with unit cm becomes 150 and is cut to 100. In reverse the bounds come first: 150 is cut
  // to 100 and then divided to 1.
  bool reverse;
  // Needed where a conversion works on existing content. In reverse, a source without the path
  // leaves the old node alone. A forward array, by contrast, replaces its target node: the text
  // old in T.E disappears and the new elements take its place.
  const char* before;  // XML of the target before, may be ""
  const char* after;   // the target, flattened
};

// Three items for the list marker. The index counts from zero, so 1 finds B, and 5 is past the end
// and writes nothing. A marker with neither an index nor a ref selects no item and writes nothing
// either.
const char* const kItems =
    "<L><Items><Item><Value>A</Value></Item><Item><Value>B</Value></Item>"
    "<Item><Value>C</Value></Item></Items></L>";
// Items to be found through a ref on Id. In reverse a ref of 7 overwrites b in the second item,
// while 9 matches none and appends an item that receives its Id and then the value. If an index is
// given too, both must agree: index 0 with ref 7 meets the item with Id 3, and nothing is written.
const char* const kIdItems =
    "<L><Item><Id>3</Id><Value>a</Value></Item><Item><Id>7</Id><Value>b</Value></Item></L>";
// Two items with two values each. Each item becomes one row, so the result has the rows 1, 2 and
// 3, 4.
const char* const kLists =
    "<A><B><Item><Inner><Value>1</Value><Value>2</Value></Inner></Item>"
    "<Item><Inner><Value>3</Value><Value>4</Value></Inner></Item></B></A>";
// The same name is used on three levels: the list, its rows and the cells of a row. There are
// three rows for a target with two items, so the reverse conversion must append a third. In the
// existing items the old Value nodes are removed before the new ones are added, while a sibling
// such as Keep remains.
const char* const kRows =
    "<X><Rows><Rows><Rows>1</Rows><Rows>2</Rows></Rows><Rows><Rows>3</Rows></Rows>"
    "<Rows><Rows>5</Rows><Rows>6</Rows></Rows></Rows></X>";
// The key names the repeated item, and keyList gives the path inside it. Everything before the
// last part is the inner node, and the last part is the name of the values. Going forward, an item
// without the inner node gives no row, not even an empty one.
const char* const kListRule =
    "<node key=\"A.B.Item\" target=\"X.Rows\" type=\"array\" converter=\"listOfLists\">"
    "<keyList item=\"Inner.Value\" type=\"uint8\"/></node>";
// Here rows are tied to items by the content of Id and not by position: row 0 belongs to Id 5 and
// row 1 to Id 9. With the items stored as 9 and then 5, the forward result still begins with the
// row of Id 5, and in reverse row 0 is written into the second item.
const char* const kMatchRule =
    "<node key=\"A.B.Item\" target=\"X.Rows\" type=\"array\" converter=\"listOfLists\">"
    "<keyList item=\"Inner.Value\" type=\"uint8\"/>"
    "<fieldMatch name=\"Id\"><field index=\"0\" value=\"5\"/><field index=\"1\" value=\"9\"/>"
    "</fieldMatch></node>";

// The least obvious rows concern defaults in format 2: a default passes through unit and converter
// twice. A default of 2 with unit cm becomes 200 and then 20000, and an inverted default of 1
// becomes 0 and then 1 again. These results are fixed on purpose, so a change that applies the
// steps once will fail here. In reverse a node without a key is skipped, default or not, because
// it has no path to write to.
const Case kCases[] = {
    // Rounding by type and by decimals.
    {"uint8 rounds half up", "2", "<node key=\"k\" target=\"t\" type=\"uint8\"/>", "<k>20.5</k>",
     false, "", "t=21;"},
    {"uint8 rounds half away from zero", "2", "<node key=\"k\" target=\"t\" type=\"uint8\"/>",
     "<k>-20.5</k>", false, "", "t=-21;"},
    {"float is not rounded", "2", "<node key=\"k\" target=\"t\" type=\"float\"/>", "<k>20.5</k>",
     false, "", "t=20.5;"},
    {"decimals", "2", "<node key=\"k\" target=\"t\" type=\"double\" decimals=\"1\"/>",
     "<k>1.25</k>", false, "", "t=1.3;"},
    {"decimals not a signed byte", "2",
     "<node key=\"k\" target=\"t\" type=\"double\" decimals=\"200\"/>", "<k>1.25</k>", false, "",
     "t=1.25;"},
    {"format 1 does not round", "", "<node key=\"k\" target=\"t\" type=\"double\"/>",
     "<k>0.1</k>", false, "", "t=0.10000000000000001;"},
    {"format 1 int does not round", "", "<node key=\"k\" target=\"t\" type=\"int32\"/>",
     "<k>2.5</k>", false, "", "t=2.5;"},
    // Units and clamps.
    {"unit forward then clamp", "2",
     "<node key=\"k\" target=\"t\" type=\"double\" unit=\"cm\" min=\"0\" max=\"100\"/>",
     "<k>1.5</k>", false, "", "t=100;"},
    {"reverse clamps before the unit", "2",
     "<node key=\"k\" target=\"t\" type=\"double\" unit=\"cm\" min=\"0\" max=\"100\"/>",
     "<t>150</t>", true, "", "k=1;"},
    {"min wins over max", "2",
     "<node key=\"k\" target=\"t\" type=\"double\" min=\"10\" max=\"5\"/>", "<k>7</k>", false,
     "", "t=10;"},
    {"unknown unit changes nothing", "2",
     "<node key=\"k\" target=\"t\" type=\"double\" unit=\"furlong\"/>", "<k>7</k>", false, "",
     "t=7;"},
    // A bool through a unit keeps the low eight bits of the whole number;
    // beyond the signed 32-bit range it counts as missing.
    {"bool through a unit", "2", "<node key=\"k\" target=\"t\" type=\"bool\" unit=\"mgauss\"/>",
     "<k>1</k>", false, "", "t=128;"},
    {"bool through a unit out of range", "2",
     "<node key=\"k\" target=\"t\" type=\"bool\" unit=\"mgauss\" converter=\"complement\"/>",
     "<k>1</k>", false, "", ""},
    // Defaults.
    {"default-only node forward", "2", "<node target=\"t\" type=\"uint8\" default=\"5\"/>",
     "<x>1</x>", false, "", "t=5;"},
    {"default-only node reverse is skipped", "2",
     "<node target=\"t\" type=\"uint8\" default=\"5\"/>", "<t>9</t>", true, "", ""},
    {"invert runs twice on a default", "2",
     "<node target=\"t\" type=\"uint8\" default=\"1\" converter=\"invert\"/>", "<x/>", false, "",
     "t=1;"},
    {"invert on a value", "", "<node key=\"k\" target=\"t\" type=\"uint8\" converter=\"invert\"/>",
     "<k>3</k>", false, "", "t=0;"},
    {"complement of a bool", "",
     "<node key=\"k\" target=\"t\" type=\"bool\" converter=\"complement\"/>", "<k>1</k>", false,
     "", "t=255;"},
    {"unit runs twice on a default", "2",
     "<node key=\"k\" target=\"t\" type=\"double\" unit=\"cm\" default=\"2\"/>", "<x/>", false,
     "", "t=20000;"},
    {"reverse default replaced by a value", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\" default=\"4\"/>", "<t>6</t>", true, "", "k=6;"},
    {"reverse default for an unparsable value", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\" default=\"4\"/>", "<t>x</t>", true, "", "k=4;"},
    {"missing value writes nothing, the next node runs", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\"/><node key=\"j\" target=\"u\" type=\"string\"/>",
     "<j>J</j>", false, "", "u=J;"},
    {"reverse without the source path keeps the target", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\"/>", "<x>1</x>", true, "<k>old</k>", "k=old;"},
    // Bools.
    {"format 1 bool true counts as missing", "", "<node key=\"k\" target=\"t\" type=\"bool\"/>",
     "<k>true</k>", false, "", ""},
    {"format 1 bool true takes the default", "",
     "<node key=\"k\" target=\"t\" type=\"bool\" default=\"0\"/>", "<k>true</k>", false, "",
     "t=0;"},
    {"format 1 bool 2 is 1", "", "<node key=\"k\" target=\"t\" type=\"bool\"/>", "<k>2</k>",
     false, "", "t=1;"},
    {"format 1 string", "", "<node key=\"k\" target=\"t.u\" type=\"string\"/>", "<k> a b </k>",
     false, "", "t=;t.u= a b ;"},
    // Mapped values.
    {"mapped value", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\"><value source=\"a\" target=\"1\" "
     "type=\"string\"/></node>",
     "<k>a</k>", false, "", "t=1;"},
    {"no mapped value, not a number", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\"><value source=\"a\" target=\"1\" "
     "type=\"string\"/></node>",
     "<k>b</k>", false, "", ""},
    {"no mapped value falls back to the plain value", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\"><value source=\"a\" target=\"1\" "
     "type=\"string\"/></node>",
     "<k>7</k>", false, "", "t=7;"},
    {"mapped value reverse", "2",
     "<node key=\"k\" target=\"t\" type=\"uint8\"><value source=\"a\" target=\"1\" "
     "type=\"string\"/><value source=\"b\" target=\"2\" type=\"string\"/></node>",
     "<t>2</t>", true, "", "k=b;"},
    {"entry without a field is no match", "2",
     "<node key=\"k\" target=\"t\" type=\"string\"><value target=\"1\"/>"
     "<value source=\"a\" target=\"2\"/></node>",
     "<k>a</k>", false, "", "t=2;"},
    // Plain arrays.
    {"array of list items", "2",
     "<node key=\"S.V\" target=\"T.E\" type=\"array\"><listItem key=\"V\" target=\"E\" "
     "type=\"uint8\" converter=\"invert\"/></node>",
     "<S><V><V>0</V><V>5</V><W>1</W><V>0</V></V></S>", false, "<T><E>old</E></T>",
     "T=;T.E=;T.E.E=1;T.E.E=0;T.E.E=1;"},
    {"array reverse", "2",
     "<node key=\"S.V\" target=\"T.E\" type=\"array\"><listItem key=\"V\" target=\"E\" "
     "type=\"string\"/></node>",
     "<T><E><E>x</E><E>y</E></E></T>", true, "", "S=;S.V=;S.V.V=x;S.V.V=y;"},
    {"array element missing ends the array", "2",
     "<node key=\"S.V\" target=\"T.E\" type=\"array\"><listItem key=\"V\" target=\"E\" "
     "type=\"uint8\"/></node>",
     "<S><V><V>1</V><V>x</V><V>3</V></V></S>", false, "", "T=;T.E=;T.E.E=1;"},
    // List markers.
    {"list marker index 1", "2",
     "<node key=\"L.Items.Item[].Value\" target=\"t\" type=\"string\" index=\"1\"/>", kItems,
     false, "", "t=B;"},
    {"list marker index past the end", "2",
     "<node key=\"L.Items.Item[].Value\" target=\"t\" type=\"string\" index=\"5\"/>", kItems,
     false, "", ""},
    {"list marker by ref", "2",
     "<node key=\"L.Item[].Value\" target=\"t\" type=\"string\"><ref field=\"Id\" value=\"7\"/>"
     "</node>",
     kIdItems, false, "", "t=b;"},
    {"list marker without index or ref", "2",
     "<node key=\"L.Items.Item[].Value\" target=\"t\" type=\"string\"/>", kItems, false, "", ""},
    {"reverse ref fills the matching item", "2",
     "<node key=\"L.Item[].Value\" target=\"t\" type=\"string\"><ref field=\"Id\" value=\"7\"/>"
     "</node>",
     "<t>X</t>", true, kIdItems, "L=;L.Item=;L.Item.Id=3;L.Item.Value=a;L.Item=;L.Item.Id=7;L.Item.Value=X;"},
    {"reverse ref appends an item", "2",
     "<node key=\"L.Item[].Value\" target=\"t\" type=\"string\"><ref field=\"Id\" value=\"9\"/>"
     "</node>",
     "<t>X</t>", true, kIdItems,
     "L=;L.Item=;L.Item.Id=3;L.Item.Value=a;L.Item=;L.Item.Id=7;L.Item.Value=b;"
     "L.Item=;L.Item.Id=9;L.Item.Value=X;"},
    {"reverse creates the list", "2",
     "<node key=\"L.Item[].Value\" target=\"t\" type=\"string\"><ref field=\"Id\" value=\"7\"/>"
     "</node>",
     "<t>X</t>", true, "", "L=;L.Item=;L.Item.Id=7;L.Item.Value=X;"},
    {"reverse index with a mismatching ref writes nothing", "2",
     "<node key=\"L.Item[].Value\" target=\"t\" type=\"string\" index=\"0\">"
     "<ref field=\"Id\" value=\"7\"/></node>",
     "<t>X</t>", true, kIdItems,
     "L=;L.Item=;L.Item.Id=3;L.Item.Value=a;L.Item=;L.Item.Id=7;L.Item.Value=b;"},
    {"reverse value missing writes nothing", "2",
     "<node key=\"L.Item[].Value\" target=\"t\" type=\"uint8\" index=\"0\"/>", "<t>X</t>", true,
     "<L><Item><Value>a</Value></Item></L>", "L=;L.Item=;L.Item.Value=a;"},
    {"second marker is a plain path", "2",
     "<node key=\"L.Item[].V[].W\" target=\"t\" type=\"string\" index=\"0\"/>",
     "<L><Item><V><W>1</W></V></Item></L>", false, "", ""},
    {"marker only in target is skipped", "2",
     "<node key=\"k\" target=\"L.Item[].Value\" type=\"string\"/>", "<k>1</k>", false, "", ""},
    // Formats and converters.
    {"format 3 leaves the target", "3", "<node key=\"k\" target=\"t\" type=\"uint8\"/>",
     "<k>1</k>", false, "<t>old</t>", "t=old;"},
    {"dateYear not a date, next node runs", "2",
     "<node key=\"d\" target=\"y\" type=\"uint16\" converter=\"dateYear\"/>"
     "<node key=\"k\" target=\"t\" type=\"uint8\"/>",
     "<d>12.03.2015</d><k>3</k>", false, "", "t=3;"},
    {"dateYear", "2", "<node key=\"d\" target=\"y\" type=\"uint16\" converter=\"dateYear\"/>",
     "<d>2015-03-12 10:00</d>", false, "", "y=2015;"},
    {"dateYear clamps", "2",
     "<node key=\"d\" target=\"y\" type=\"uint16\" converter=\"dateYear\" max=\"2000\"/>",
     "<d>2015-Mar-12</d>", false, "", "y=2000;"},
    {"dateYear through a unit beyond 16 bits", "2",
     "<node key=\"d\" target=\"y\" type=\"uint16\" converter=\"dateYear\" unit=\"mgauss\"/>",
     "<d>2015-03-12</d>", false, "", ""},
    {"dateYear reverse", "2",
     "<node key=\"d\" target=\"y\" type=\"uint16\" converter=\"dateYear\"/>", "<y>2015</y>",
     true, "", "d=2015-01-01;"},
    {"dateYear reverse out of range", "2",
     "<node key=\"d\" target=\"y\" type=\"uint16\" converter=\"dateYear\"/>", "<y>-1</y>", true,
     "", "d=1900-01-01;"},
    {"dateYear reverse default", "2",
     "<node key=\"d\" target=\"y\" type=\"uint16\" converter=\"dateYear\" default=\"1999\"/>",
     "<y>x</y>", true, "", "d=1999-01-01;"},
    {"dateOnly", "2", "<node key=\"d\" target=\"t\" type=\"string\" converter=\"dateOnly\"/>",
     "<d>2015-03-12T10:00:00</d>", false, "", "t=2015-03-12;"},
    {"activityMap forward", "2",
     "<node key=\"a\" target=\"t\" type=\"uint16\" converter=\"activityMap\"/>",
     "<a>Multisport</a>", false, "", "t=2;"},
    {"activityMap unknown name", "2",
     "<node key=\"a\" target=\"t\" type=\"uint16\" converter=\"activityMap\"/>",
     "<a>Nothing</a>", false, "", "t=1;"},
    {"activityMap reverse", "2",
     "<node key=\"a\" target=\"t\" type=\"uint16\" converter=\"activityMap\"/>", "<t>2</t>",
     true, "", "a=Multisport;"},
    // Lists of lists.
    {"list of lists forward", "2", kListRule, kLists, false, "",
     "X=;X.Rows=;X.Rows.Rows=;X.Rows.Rows.Rows=1;X.Rows.Rows.Rows=2;X.Rows.Rows=;"
     "X.Rows.Rows.Rows=3;X.Rows.Rows.Rows=4;"},
    {"list of lists forward skips items without the inner node", "2", kListRule,
     "<A><B><Item><Inner><Value>1</Value></Inner></Item><Item><Other/></Item></B></A>", false, "",
     "X=;X.Rows=;X.Rows.Rows=;X.Rows.Rows.Rows=1;"},
    {"list of lists forward by field", "2", kMatchRule,
     "<A><B><Item><Id>9</Id><Inner><Value>3</Value></Inner></Item>"
     "<Item><Id>5</Id><Inner><Value>1</Value></Inner></Item></B></A>",
     false, "", "X=;X.Rows=;X.Rows.Rows=;X.Rows.Rows.Rows=1;X.Rows.Rows=;X.Rows.Rows.Rows=3;"},
    {"list of lists reverse", "2", kListRule, kRows, true,
     "<A><B><Item><Inner><Value>9</Value><Keep>k</Keep></Inner></Item>"
     "<Item><Inner><Value>9</Value></Inner></Item></B></A>",
     "A=;A.B=;A.B.Item=;A.B.Item.Inner=;A.B.Item.Inner.Keep=k;A.B.Item.Inner.Value=1;"
     "A.B.Item.Inner.Value=2;A.B.Item=;A.B.Item.Inner=;A.B.Item.Inner.Value=3;A.B.Item=;"
     "A.B.Item.Inner=;A.B.Item.Inner.Value=5;A.B.Item.Inner.Value=6;"},
    {"list of lists reverse by field", "2", kMatchRule,
     "<X><Rows><Rows><Rows>1</Rows></Rows><Rows><Rows>2</Rows></Rows></Rows></X>", true,
     "<A><B><Item><Id>9</Id></Item><Item><Id>5</Id></Item></B></A>",
     "A=;A.B=;A.B.Item=;A.B.Item.Id=9;A.B.Item.Inner=;A.B.Item.Inner.Value=2;A.B.Item=;"
     "A.B.Item.Id=5;A.B.Item.Inner=;A.B.Item.Inner.Value=1;"},
    {"list of lists reverse, not a number: remaining rows not written", "2", kListRule,
     "<X><Rows><Rows><Rows>1</Rows></Rows><Rows><Rows>x</Rows></Rows><Rows><Rows>3</Rows>"
     "</Rows></Rows></X>",
     true, "", "A=;A.B=;A.B.Item=;A.B.Item.Inner=;A.B.Item.Inner.Value=1;A.B.Item=;A.B.Item.Inner=;"},
    {"list of lists without keyList", "2",
     "<node key=\"A.B.Item\" target=\"X.Rows\" type=\"array\" converter=\"listOfLists\"/>"
     "<node key=\"k\" target=\"t\" type=\"string\"/>",
     "<A><B><Item/></B></A><k>n</k>", false, "", "t=n;"},
    // Types.
    {"missing type, next node runs", "2",
     "<node key=\"k\" target=\"t\"/><node key=\"k\" target=\"u\" type=\"string\"/>", "<k>1</k>",
     false, "", "u=1;"},
    {"unknown type, next node runs", "2",
     "<node key=\"k\" target=\"t\" type=\"blob\"/><node key=\"k\" target=\"u\" type=\"string\"/>",
     "<k>1</k>", false, "", "u=1;"},
    {"format 1 string default-only writes nothing", "",
     "<node target=\"t\" type=\"string\" default=\"d\"/>", "<k>1</k>", false, "", ""},
    {"format 2 string default-only", "2", "<node target=\"t\" type=\"string\" default=\"d\"/>",
     "<k>1</k>", false, "", "t=d;"},
    {"target path ending in a dot", "2", "<node key=\"k\" target=\"t.\" type=\"string\"/>",
     "<k>1</k>", false, "", "t=1;"},
};

// The fixture has no state of its own. A Case holds only pointers to string literals, so copying
// it into the parameter list is cheap and the pointers stay valid.
class TreeAdapterTable : public ::testing::TestWithParam<Case> {};

// Many rows rest on the difference between a missing value and a failure. Text that cannot be read
// as the type of the rule counts as missing: the default is used if there is one, otherwise
// nothing is written and the next node runs. Inside a plain array a missing element ends that
// array, so 1, x, 3 keeps only the 1.
TEST_P(TreeAdapterTable, ConvertsAsTheRuleSays) {
  const Case& c = GetParam();
  const Tree source = xml(c.source);
  // An empty text stands for an empty target tree and is not handed to the parser.
  Tree target = std::string(c.before).empty() ? Tree() : xml(c.before);
  const TreeAdapter rules = adapter(c.format, c.rules);
  // Bounds are applied with the maximum first and the minimum last, so contradictory bounds end at
  // the minimum: 7 with min 10 and max 5 gives 10. A year read by dateYear obeys them too, so 2015
  // with max 2000 is written as 2000.
  rules.convert(target, source, c.reverse, "tag");
  // Compares the whole target and not just the node of the rule, so an additional node or a
  // changed order fails as well.
  EXPECT_EQ(flat(target), c.after);
}

// The generator supplies readable names for the rows. GoogleTest accepts only letters, digits and
// underscores here and requires each name to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Rules, TreeAdapterTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // The cast to unsigned char is needed because isalnum is undefined for
                           // negative values, which a plain char can have.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Failures that end the conversion keep the nodes written before.
TEST(TreeAdapterTest, FailuresEndTheConversionKeepingEarlierNodes) {
  // This rule runs ahead of the failing one and leaves A=1 in the target, which shows that nodes
  // written earlier are not taken back.
  const std::string before = "<node key=\"a\" target=\"A\" type=\"string\"/>";
  const std::string after = "<node key=\"b\" target=\"B\" type=\"string\"/>";
  // The text x under t is what the reverse activity row reads: it is not a number, and that
  // converter has no default to fall back on. There is no z, which the dateOnly row relies on.
  const Tree source = xml("<a>1</a><d>x</d><t>x</t>");
  struct Failing {
    const char* name;
    const char* rule;
    bool reverse;
    // True when a text cannot be read as its type, false when a path or an attribute the rule
    // needs is absent.
    bool badData;  // else bad path or a HolvineException
  } cases[] = {
      {"unparsable default", "<node key=\"k\" target=\"t\" type=\"uint8\" default=\"abc\"/>",
       false, true},
      {"unparsable min", "<node key=\"a\" target=\"t\" type=\"uint8\" min=\"x\"/>", false, true},
      {"unparsable max", "<node key=\"a\" target=\"t\" type=\"double\" max=\"x\"/>", false, true},
      {"reverse activity id", "<node key=\"k\" target=\"t\" type=\"uint16\" converter=\"activityMap\"/>",
       true, true},
      {"dateOnly without a source", "<node key=\"z\" target=\"t\" type=\"string\" converter=\"dateOnly\"/>",
       false, false},
      {"array without listItem", "<node key=\"a\" target=\"t\" type=\"array\"/>", false, false},
      {"node without target", "<node key=\"a\" type=\"string\"/>", false, false},
      {"node without attributes", "<node/>", false, false},
      {"unknown type without key", "<node target=\"t\" type=\"blob\" default=\"1\"/>", false,
       false},
  };
  // The numbers in a rule are read more strictly than those in a source. A source value that is
  // not a number merely counts as missing, but an unreadable default, min or max ends the whole
  // conversion.
  for (const auto& c : cases) {
    Tree target;
    const TreeAdapter rules = adapter("2", before + c.rule + after);
    // The two exception types are siblings below ptree_error, so neither expectation would accept
    // the other type. A rule that begins to fail in a different way is noticed.
    if (c.badData)
      EXPECT_THROW(rules.convert(target, source, c.reverse, "tag"), pt::ptree_bad_data) << c.name;
    else
      EXPECT_THROW(rules.convert(target, source, c.reverse, "tag"), pt::ptree_bad_path) << c.name;
    // In reverse the first rule looks for A in the source, which has only a, so nothing has been
    // written when the failure comes and the target is empty.
    EXPECT_EQ(flat(target), c.reverse ? "" : "A=1;") << c.name;
  }
  // The directions differ here. Going forward, a missing value in a list of lists reaches the
  // caller as an exception. In reverse, a cell that is not a number ends only that node: the error
  // is logged, the rows already written stay, and the following rows are dropped.
  Tree target;
  // A missing value inside a list of lists leaves the conversion.
  EXPECT_THROW(adapter("2",
                       "<node key=\"A.Item\" target=\"X.Rows\" type=\"array\" converter=\"listOfLists\">"
                       "<keyList item=\"Value\" type=\"uint8\"/></node>")
                   .convert(target, xml("<A><Item><Value>x</Value></Item></A>"), false, "tag"),
               NotFoundException);
}

// Source and target are one object, and the rule writes to S, the parent of the list it reads. The
// elements must be collected before S is replaced, otherwise the write would destroy its own
// input.
TEST(TreeAdapterTest, TargetMayBeTheSource) {
  Tree tree = xml("<S><V><V>1</V><V>2</V></V></S>");
  adapter("2",
          "<node key=\"S.V\" target=\"S\" type=\"array\"><listItem key=\"V\" target=\"E\" "
          "type=\"uint8\"/></node>")
      .convert(tree, tree, false, "tag");
  // The old V nodes are gone, since the array replaced the whole content of S with the two new
  // elements.
  EXPECT_EQ(flat(tree), "S=;S.E=1;S.E=2;");
}

// The log lines: tag and rule keys, never the values converted.
TEST(TreeAdapterTest, LogLinesNameTheRuleNotTheValues) {
  const struct {
    // The interpreter shows in the log line: the same missing type is reported by convertNode for
    // format "" and by convertNode2 for format 2.
    const char* format;
    const char* rule;
    const char* source;
    // Decides the arrow in the list of lists message, -> for forward and <- for reverse. The key
    // stands on the left in both cases.
    bool reverse;
    // A value without an entry in the map is only informational, because the plain value may still
    // be used: with an entry for a alone, 7 is written as 7. Missing or unknown types and a failed
    // list of lists are logged as errors.
    LogLevel level;
    const char* line;
  } cases[] = {
      {"2", "<node key=\"k\" target=\"tk\"/>", "<k>secret1</k>", false, LOG_LEVEL_ERROR,
       "[***] convertNode2: Type missing for target key tk"},
      {"", "<node key=\"k\" target=\"tk\"/>", "<k>secret1</k>", false, LOG_LEVEL_ERROR,
       "[***] convertNode: Type missing for target key tk"},
      {"", "<node key=\"k\" target=\"t\" type=\"blob\"/>", "<k>secret1</k>", false,
       LOG_LEVEL_ERROR, "[***] convertNode: Unknown type blob for node k"},
      {"2", "<node key=\"k\" target=\"t\" type=\"blob\"/>", "<k>secret1</k>", false,
       LOG_LEVEL_ERROR, "[***] setValue: unknown type blob for node k"},
      {"2", "<node key=\"k\" target=\"t\" type=\"uint8\"><value source=\"a\" target=\"1\"/></node>",
       "<k>secret1</k>", false, LOG_LEVEL_INFO,
       "[***] convertMappedValue: No matching map value in node k"},
      {"2",
       "<node key=\"k\" target=\"t\" type=\"uint8\"><value source=\"a\" target=\"1\" "
       "type=\"blob\"/></node>",
       "<k>secret1</k>", false, LOG_LEVEL_ERROR,
       "[***] convertMappedValue: unknown (from) type blob for node k"},
      {"2",
       "<node key=\"k\" target=\"t\" type=\"blob\"><value source=\"secret1\" target=\"1\"/></node>",
       "<k>secret1</k>", false, LOG_LEVEL_ERROR,
       "[***] convertMappedValue: unknown (to) type blob for node k"},
      {"2",
       "<node key=\"A.Item\" target=\"X.Rows\" type=\"array\" converter=\"listOfLists\"/>",
       "<A><Item>secret1</Item></A>", false, LOG_LEVEL_ERROR,
       "[***] TreeAdapter: listOfLists conversion (A.Item -> X.Rows) failed with exception: "},
      {"2",
       "<node key=\"A.Item\" target=\"X.Rows\" type=\"array\" converter=\"listOfLists\">"
       "<keyList item=\"V\" type=\"uint8\"/></node>",
       "<X><Rows><Rows><Rows>secret1</Rows></Rows></Rows></X>", true, LOG_LEVEL_ERROR,
       "[***] TreeAdapter: listOfLists conversion (A.Item <- X.Rows) failed with exception: "},
  };
  for (const auto& c : cases) {
    // Created anew for each case and before the conversion starts, so a line logged by one case
    // cannot satisfy the expectation of another.
    TestSupport::LogCapture log;
    Tree target;
    // None of these rules may throw: the problem is logged and the conversion returns normally.
    // The tag looks like a personal address so that the checks below can tell whether it is
    // written out. The expected lines carry [***] in its place.
    adapter(c.format, c.rule).convert(target, xml(c.source), c.reverse, "user@example.com");
    EXPECT_TRUE(log.has(c.level, c.line)) << c.line;
    // Each source contains this text, and one rule also has it as the source of a mapped value. A
    // message may therefore quote keys, paths and type names, but neither the converted value nor
    // the entries of the map.
    EXPECT_FALSE(log.contains("secret1")) << c.line;
    EXPECT_FALSE(log.contains("example.com")) << c.line;
  }
}

// Adapter and source are const and shared by all threads, while each conversion writes to a target
// of its own. A cache or scratch buffer added to the adapter would need its own protection.
TEST(TreeAdapterTest, SeveralThreadsConvertWithOneAdapter) {
  // The two nodes take different ways through the interpreter, one a plain rounded number and the
  // other a list marker with an index.
  const TreeAdapter rules = adapter("2",
                                    "<node key=\"k\" target=\"t\" type=\"uint8\"/>"
                                    "<node key=\"L.Item[].Value\" target=\"u\" type=\"string\" "
                                    "index=\"1\"/>");
  const Tree source = xml("<k>4.5</k><L><Item><Value>a</Value></Item><Item><Value>b</Value></Item></L>");
  // Sized before the threads start and not changed afterwards. Each thread keeps a reference to
  // its own element, which a reallocation would leave dangling.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        Tree target;
        rules.convert(target, source, false, "tag");
        result = flat(target);
      }
    });
  // Joining comes before the results are read. It also keeps the adapter, the source and the
  // strings alive for as long as a thread uses them.
  for (auto& thread : threads) thread.join();
  // 4.5 is rounded to 5 as a uint8, and index 1 picks the second item, b.
  for (const auto& result : results) EXPECT_EQ(result, "t=5;u=b;");
}

}  // namespace
