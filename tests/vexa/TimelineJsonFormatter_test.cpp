// Timeline documents: splitting by count, by time window and by source,
// file names and their numbering, the filename adaptor, failed creation
// and writing, time texts, and the embedded form of attributes and R-R
// intervals in both directions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/time_parsers.hpp>
#include <boost/property_tree/ptree.hpp>

#include "CodecFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "vexa/TimelineJsonFormatter.h"

namespace {

using namespace BZML;
using TestSupport::LogCapture;
using VexaTest::define;
namespace Json = Util::Json;
namespace ptime = boost::posix_time;
using Options = TimelineJsonFormatter::Options;

// A set that knows the R-R path in the "zml" namespace.
std::shared_ptr<ZmlDescriptor> rrSet() {
  auto set = std::make_shared<ZmlDescriptor>();
  // The position of zml in this path, between Attributes and R-R, is what later gives the
  // formatter its attribute namespace. A failed definition is reported here and not as a puzzling
  // failure in a conversion test.
  EXPECT_TRUE(
      define(*set, 1, {"<PTH>Samples.TimelineSample.Attributes.zml.R-R.IBI", "<FRM>uint16"}));
  return set;
}

// A time text of day d (from 2015-06-01) at hh:00.
std::string day(int d, int hour = 0) {
  char text[40];
  // For example, day(0, 12) gives 2015-06-01T12:00:00.000+00:00. That is 29 characters with
  // milliseconds and a numeric offset, the shape the formatter accepts as a time.
  std::snprintf(text, sizeof text, "2015-06-%02dT%02d:00:00.000+00:00", 1 + d, hour);
  return text;
}

// The HR value serves as the sample's label: tests check which sample landed in which document by
// reading it back. Source is added only when given, so its absence can be tested too.
Json::Value sample(const std::string& time, int value, const char* source = nullptr) {
  Json::Object s;
  s["TimeISO8601"] = Json::Value(time);
  Json::Object zml;
  zml["HR"] = Json::Value(value);
  Json::Object attributes;
  attributes["zml"] = Json::Value(std::move(zml));
  s["Attributes"] = Json::Value(std::move(attributes));
  if (source) s["Source"] = Json::Value(source);
  return Json::Value(std::move(s));
}

Json::Value timeline(Json::Array samples) {
  Json::Object root;
  root["Samples"] = Json::Value(std::move(samples));
  return Json::Value(std::move(root));
}

// The HR values of each document's samples.
std::vector<std::vector<int>> valuesOf(const std::vector<std::string>& texts) {
  std::vector<std::vector<int>> documents;
  for (const std::string& text : texts) {
    const Json::Value doc = Json::readOrThrow(text);
    std::vector<int> values;
    for (const Json::Value& s : doc.get_obj().at("Samples").get_array()) {
      // Attributes comes out of a split as JSON text and not as an object, so it has to be parsed
      // a second time before HR can be reached.
      const Json::Value attributes = Json::readOrThrow(s.get_obj().at("Attributes").get_str());
      values.push_back(attributes.get_obj().at("zml").get_obj().at("HR").get_int());
    }
    documents.push_back(values);
  }
  return documents;
}

TEST(TimelineJsonFormatter, ValuesWithoutSamplesComeOutUnchanged) {
  for (const char* text : {R"({"Other":[1,2]})", R"({"Samples":{"a":1}})", "[1,2]", "5"}) {
    Json::Value root = Json::readOrThrow(text);
    // The empty weak pointer stands for having no descriptor set, and the empty name asks for the
    // documents as texts; with a name, split writes files and returns their names.
    TimelineJsonFormatter formatter(std::weak_ptr<ZmlDescriptor>(), Options(), "");
    const std::vector<std::string> texts = formatter.split(root);
    ASSERT_EQ(texts.size(), 1u) << text;
    // The expectation is parsed afresh because split takes root by non-const reference and may
    // change it.
    EXPECT_EQ(texts[0], Json::write(Json::readOrThrow(text)));
  }
}

TEST(TimelineJsonFormatter, CountModeCutsDocumentsOfTheMaximum) {
  TestSupport::TempDir dir;
  // Small samples: the count is what matters here.
  const Json::Value one(
      Json::Object{{"Attributes", Json::Value(Json::Object())}, {"TimeISO8601", Json::Value("")}});
  Json::Value root = timeline(Json::Array(250000, one));
  Options options;
  // Zero turns the time windows off, which leaves the sample count as the only reason to begin a
  // new document. The empty times in the samples therefore do not matter.
  options.timeWindowDays = 0;
  options.maxSamplesPerDocument = 100000;
  const std::string name = (dir.path() / "tl").string();
  TimelineJsonFormatter formatter(std::weak_ptr<ZmlDescriptor>(), options, name);
  const std::vector<std::string> files = formatter.split(root);
  ASSERT_EQ(files,
            (std::vector<std::string>{name + "-1.json", name + "-2.json", name + "-3.json"}));
  // 250000 samples at 100000 a document make two full ones and a rest of 50000.
  const std::size_t expected[] = {100000, 100000, 50000};
  const std::string embedded = Json::write(Json::Value(
      Json::Object{{"Attributes", Json::Value("{}")}, {"TimeISO8601", Json::Value("")}}));
  for (std::size_t i = 0; i < 3; ++i) {
    // The document is {"Samples":[...]} of that many embedded samples.
    std::string text;
    for (std::size_t k = 0; k < expected[i]; ++k) text += (k ? "," : "") + embedded;
    // Each of the larger texts runs to about 3.7 million characters (36 a sample and a comma), so
    // the comparison is wrapped in EXPECT_TRUE, which does not print both sides on failure.
    EXPECT_TRUE(TestSupport::readFile(files[i]) == "{\"Samples\":[" + text + "]}") << files[i];
  }
  // Split moves the samples out of the input, so a caller who needs them afterwards must keep a
  // copy.
  EXPECT_TRUE(root.get_obj().at("Samples").get_array().empty());
}

TEST(TimelineJsonFormatter, TimeWindowsOfSevenDays) {
  // Days 0, 6 and 8 make two stores (0-6 and 8); day 2 joins the first,
  // day 13 the second (13 - 8 < 7), day 15 starts a third.
  Json::Value root = timeline({sample(day(0), 0), sample(day(6), 6), sample(day(8), 8),
                               sample(day(2), 2), sample(day(13), 13), sample(day(15), 15)});
  // Samples are sorted into stores and not merely cut in order: day 2 arrives after day 8 yet goes
  // back to the first store, behind day 6. Within a store the order of arrival is kept, hence 0,
  // 6, 2.
  TimelineJsonFormatter formatter(std::weak_ptr<ZmlDescriptor>(), Options(), "");
  EXPECT_EQ(valuesOf(formatter.split(root)),
            (std::vector<std::vector<int>>{{0, 6, 2}, {8, 13}, {15}}));

  // A store never spans the window: day 0 and day 7 are apart.
  Json::Value edge = timeline({sample(day(0), 0), sample(day(7), 7), sample(day(0, 12), 1)});
  // The sample at noon on day 0 arrives last and still joins the first store, since the day 7
  // sample opened a store of its own without closing the earlier one.
  EXPECT_EQ(valuesOf(formatter.split(edge)), (std::vector<std::vector<int>>{{0, 1}, {7}}));

  // A full store is written at once.
  Options two;
  // With a maximum of 2, days 0 and 1 fill the store and it is written. Day 2 would fit the same
  // window but finds that store gone, so it starts a second document.
  two.maxSamplesPerDocument = 2;
  TimelineJsonFormatter small(std::weak_ptr<ZmlDescriptor>(), two, "");
  Json::Value many = timeline({sample(day(0), 0), sample(day(1), 1), sample(day(2), 2)});
  EXPECT_EQ(valuesOf(small.split(many)), (std::vector<std::vector<int>>{{0, 1}, {2}}));
}

TEST(TimelineJsonFormatter, SamplesWithoutATimeAreUntimed) {
  LogCapture log;
  Json::Value noTime = sample(day(0), 1);
  noTime.get_obj().erase("TimeISO8601");
  // This is a valid ISO 8601 time, but the formatter wants the 29-character form with a numeric
  // offset and so treats it as having none.
  Json::Value utc = sample("2015-06-01T00:00:00.000Z", 2);  // 24 characters
  Json::Value notText = sample(day(0), 3);
  notText.get_obj()["TimeISO8601"] = Json::Value(5);
  Json::Value root = timeline({sample(day(0), 0), noTime, utc, notText, sample(day(20), 4)});
  TimelineJsonFormatter formatter(std::weak_ptr<ZmlDescriptor>(), Options(), "");
  // The three samples without a usable time share one document, whatever the reason, and it stands
  // where the first of them appeared, between day 0 and day 20.
  EXPECT_EQ(valuesOf(formatter.split(root)), (std::vector<std::vector<int>>{{0}, {1, 2, 3}, {4}}));
  // Messages are counted here, not samples: three samples are untimed, but only two messages are
  // expected.
  EXPECT_EQ(log.count("TimelineJsonFormatter::splitSamples:"), 2u);
}

TEST(TimelineJsonFormatter, SplittingBySource) {
  TestSupport::TempDir dir;
  // The last entry is a number and not an object, so it has no source. It must not stop the split,
  // and it turns up in none of the documents.
  Json::Value root = timeline(
      {sample(day(0), 1, "A"), sample(day(0), 2, "B"), sample(day(0), 3, "A"), Json::Value(7)});
  root.get_obj()["Extra"] = Json::Value("dropped");
  Options options;
  options.splitBySource = true;
  options.maxSamplesPerDocument = 1;
  const std::string name = (dir.path() / "src").string();
  TimelineJsonFormatter formatter(std::weak_ptr<ZmlDescriptor>(), options, name);
  const std::vector<std::string> files = formatter.split(root);
  // A first (two documents), then B, numbered on across sources.
  ASSERT_EQ(files.size(), 3u);
  std::vector<std::string> texts;
  for (const std::string& f : files) texts.push_back(TestSupport::readFile(f));
  // With a maximum of 1, source A yields the documents {1} and {3} before B's {2}, although B's
  // sample stood between them in the input.
  EXPECT_EQ(valuesOf(texts), (std::vector<std::vector<int>>{{1}, {3}, {2}}));
  EXPECT_EQ(files[2], name + "-3.json");

  // One source only, or samples without sources: no split.
  Json::Value same = timeline({sample(day(0), 1, "A"), sample(day(0), 2, "A")});
  Options bySource;
  bySource.splitBySource = true;
  TimelineJsonFormatter texts1(std::weak_ptr<ZmlDescriptor>(), bySource, "");
  // The two samples share one document, as they would without the option. The formatter is used
  // again below, so one split must not disturb the next.
  EXPECT_EQ(valuesOf(texts1.split(same)), (std::vector<std::vector<int>>{{1, 2}}));
  // A source that is no string raises the JSON type error.
  Json::Value bad = timeline({sample(day(0), 1, "A"), sample(day(0), 2)});
  // The second sample is built without a source and then given a number, as the helper can add
  // only text.
  bad.get_obj()["Samples"].get_array()[1].get_obj()["Source"] = Json::Value(3);
  EXPECT_THROW(texts1.split(bad), std::runtime_error);
}

TEST(TimelineJsonFormatter, FileNames) {
  struct Case {
    const char* pattern;
    int number;
    const char* name;
  };
  // Exactly one percent sign with an integer conversion makes the pattern a printf format.
  // Otherwise the number is put before the extension: out.dat with 2 gives out-2.dat. Either way
  // .json is added when the name has no extension, so tl_%x with 255 gives tl_ff.json.
  const Case cases[] = {
      {"timeline_%03d", 1, "timeline_001.json"},
      {"timeline_%03d", 2, "timeline_002.json"},
      {"tl_%d.txt", 12, "tl_12.txt"},
      {"tl_%x", 255, "tl_ff.json"},
      {"tl_%#X", 255, "tl_0XFF.json"},
      {"tl_%-3d|", 7, "tl_7  |.json"},
      {"tl_%+d", 7, "tl_+7.json"},
      {"tl_%5.3d", 7, "tl_  007.json"},
      {"out.dat", 1, "out-1.dat"},
      {"out.dat", 2, "out-2.dat"},
      {"dir/out", 1, "dir/out-1.json"},
      {"out", 3, "out-3.json"},
      {"tl_%s", 1, "tl_%s-1.json"},        // not an integer conversion
      {"tl_%d_%d", 1, "tl_%d_%d-1.json"},  // two '%'
      {"a%d", 123456789, "a123456789.json"},
      {"%1000d", 1, ""},  // cut at the name's length + 9
  };
  for (const Case& c : cases) {
    const std::string name = TimelineJsonFormatter::fileName(c.pattern, c.number);
    // The pattern has 6 characters, so the room is 6 + 9 = 15. A width of 1000 pads on the left,
    // which means those 15 are all blanks and the digit itself is cut off; the name in the table
    // is not used for this row.
    if (std::string(c.pattern) == "%1000d")
      EXPECT_EQ(name, std::string(15, ' ') + ".json") << c.pattern;
    else
      EXPECT_EQ(name, c.name) << c.pattern;
  }
}

// Keeps the file's own name and swaps its directory: virtual/tl_01.json becomes tl_01.json inside
// the directory given. A test can thus tell the path opened from the path reported.
class RenamingAdaptor : public TimelineJsonFormatter::IFilenameAdaptor {
 public:
  explicit RenamingAdaptor(std::string to) : mTo(std::move(to)) {}
  std::string convert(const std::string& name) const override {
    return mTo + "/" + std::filesystem::path(name).filename().string();
  }

 private:
  std::string mTo;
};

// Sends every document to the same path whatever its name, which lets a test aim the writer at a
// device.
class FixedAdaptor : public TimelineJsonFormatter::IFilenameAdaptor {
 public:
  explicit FixedAdaptor(std::string to) : mTo(std::move(to)) {}
  std::string convert(const std::string&) const override { return mTo; }

 private:
  std::string mTo;
};

TEST(TimelineJsonFormatter, TheAdaptorChoosesThePathOpened) {
  TestSupport::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real");
  const RenamingAdaptor adaptor((dir.path() / "real").string());
  Options options;
  // Options holds a plain pointer and does not own the adaptor, so the adaptor has to outlive each
  // split that uses it; here it is declared before the formatter.
  options.adaptor = &adaptor;
  TimelineJsonFormatter formatter(std::weak_ptr<ZmlDescriptor>(), options, "virtual/tl_%02d");
  Json::Value root = timeline({sample(day(0), 1)});
  // The caller gets the name before conversion, while the file itself lies at the converted path.
  // No directory called virtual has to exist.
  EXPECT_EQ(formatter.split(root), (std::vector<std::string>{"virtual/tl_01.json"}));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "real" / "tl_01.json"));
  // Two separate temporary Options return the same address, so the default adaptor is one shared
  // object and not a part of each Options. It hands names back unchanged.
  EXPECT_EQ(&Options().filenameAdaptor(), &Options().filenameAdaptor());
  EXPECT_EQ(Options().filenameAdaptor().convert("x"), "x");
}

TEST(TimelineJsonFormatter, FilesThatCannotBeCreatedOrWrittenAreNotListed) {
  TestSupport::TempDir dir;
  LogCapture log;
  const std::string missing = (dir.path() / "no" / "such" / "dir" / "tl").string();
  Options one;
  // A maximum of 1 makes the first sample fill its store, so output is tried before the second
  // sample is looked at. Creation fails, as the directories are missing, and the split ends there
  // with two samples left.
  one.maxSamplesPerDocument = 1;
  TimelineJsonFormatter formatter(std::weak_ptr<ZmlDescriptor>(), one, missing);
  Json::Value root = timeline({sample(day(0), 1), sample(day(20), 2), sample(day(30), 3)});
  EXPECT_TRUE(formatter.split(root).empty());
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "TimelineJsonFormatter::output: error in creating file"));
  // The samples not yet placed stay in the input.
  ASSERT_EQ(root.get_obj().at("Samples").get_array().size(), 2u);
  EXPECT_EQ(Json::write(root.get_obj().at("Samples").get_array()[0]),
            Json::write(sample(day(20), 2)));

  // A device that takes no data: opening works, writing fails.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const FixedAdaptor full("/dev/full");
  Options options;
  options.adaptor = &full;
  TimelineJsonFormatter writer(std::weak_ptr<ZmlDescriptor>(), options, "tl");
  Json::Value big = timeline({sample(day(0), 1)});
  EXPECT_TRUE(writer.split(big).empty());
  // Opening /dev/full succeeds and the data is refused on writing, so the message differs from the
  // one for a file that cannot be created. The name is left out of the list in both cases.
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "TimelineJsonFormatter::output: error in writing file"));
}

TEST(TimelineJsonFormatter, TimeTexts) {
  EXPECT_EQ(TimelineJsonFormatter::iso8601TimeConversion("2015-06-01T10:20:30.500+02:00"),
            ptime::time_from_string("2015-06-01 12:20:30.500"));
  EXPECT_EQ(TimelineJsonFormatter::iso8601TimeConversion("2015-06-01T10:20:30.500-05:30"),
            ptime::time_from_string("2015-06-01 04:50:30.500"));
  EXPECT_TRUE(TimelineJsonFormatter::iso8601TimeConversion("2015-06-01T10:20:30.500Z")
                  .is_not_a_date_time());
  EXPECT_TRUE(TimelineJsonFormatter::iso8601TimeConversion("").is_not_a_date_time());
  // An offset that does not split in two is left out.
  EXPECT_EQ(TimelineJsonFormatter::iso8601TimeConversion("2015-06-01T10:20:30.500+02.00"),
            ptime::time_from_string("2015-06-01 10:20:30.500"));
  // Bad input shows itself in two ways. Text of another shape, such as one ending in Z or an empty
  // one, gives not_a_date_time, while text of the right shape with an impossible month or a
  // non-numeric offset raises. Callers have to be ready for both.
  EXPECT_ANY_THROW(TimelineJsonFormatter::iso8601TimeConversion("2015-16-01T10:20:30.500+02:00"));
  EXPECT_ANY_THROW(TimelineJsonFormatter::iso8601TimeConversion("2015-06-01T10:20:30.500+0x:00"));
}

Json::Value rrSample(const std::string& rr) {
  // The argument is pasted in as raw JSON, so strings need their own quotes. The time is just t,
  // since the R-R conversions do not look at it.
  return Json::readOrThrow(R"({"TimeISO8601":"t","Attributes":{"zml":{"R-R":)" + rr + "}}}");
}

std::string rrOf(const Json::Value& s) {
  return Json::write(s.get_obj().at("Attributes").get_obj().at("zml").get_obj().at("R-R"));
}

TEST(TimelineJsonFormatter, RrIntervalsAsTextAndBack) {
  LogCapture log;
  // Nothing in the test keeps the set from rrSet() beyond this statement, so the formatter has to
  // take what it needs from it during construction.
  TimelineJsonFormatter formatter(rrSet(), Options(), "");
  ASSERT_TRUE(formatter.rrCapable());
  EXPECT_EQ(formatter.attributeNamespace(), "zml");

  Json::Value s = rrSample(R"({"IBI":[800,810,790,"x",-1]})");
  formatter.convertIBItoData(s);
  // Only the text entry x is dropped on the way to Data. The -1 is an integer and passes, although
  // the way back then refuses it.
  EXPECT_EQ(rrOf(s), R"({"Data":"800,810,790,-1"})");
  formatter.convertDatatoIBI(s);
  EXPECT_EQ(rrOf(s), "{}") << "-1 is no interval: Data goes, no IBI comes";
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "TimelineJsonFormatter::convertDatatoIBI:"));

  struct Case {
    const char* data;
    const char* rr;
  };
  // Empty parts are skipped, so 800,,810 gives two intervals, but one bad part discards the whole
  // list: abc is no number, and 70000 exceeds the 65535 a uint16 can hold. Commas alone remove
  // Data without producing IBI, whereas an empty text is left in place.
  const Case cases[] = {
      {R"("800,810,790")", R"({"IBI":[800,810,790]})"},
      {R"("800,,810")", R"({"IBI":[800,810]})"},
      {R"("800,abc")", "{}"},
      {R"("70000")", "{}"},
      {R"(",,")", "{}"},
      {R"("")", R"({"Data":""})"},
  };
  for (const Case& c : cases) {
    Json::Value t = rrSample(std::string(R"({"Data":)") + c.data + "}");
    formatter.convertDatatoIBI(t);
    EXPECT_EQ(rrOf(t), c.rr) << c.data;
  }
  // Data already there: IBI is left alone.
  Json::Value both = rrSample(R"({"Data":"1","IBI":[2]})");
  formatter.convertIBItoData(both);
  EXPECT_EQ(rrOf(both), R"({"Data":"1","IBI":[2]})");
  // Without the R-R path in the set nothing is converted.
  TimelineJsonFormatter plain(std::make_shared<ZmlDescriptor>(), Options(), "");
  EXPECT_FALSE(plain.rrCapable());
  Json::Value untouched = rrSample(R"({"IBI":[1]})");
  plain.convertIBItoData(untouched);
  EXPECT_EQ(rrOf(untouched), R"({"IBI":[1]})");
}

TEST(TimelineJsonFormatter, AttributesEmbeddedAndExpanded) {
  LogCapture log;
  TimelineJsonFormatter formatter(rrSet(), Options(), "");
  Json::Value s = rrSample(R"({"IBI":[800]})");
  // Conversion has to come before embedding: afterwards Attributes is a single text, and there is
  // no R-R object left to reach.
  formatter.convertIBItoData(s);
  formatter.embedAttributes(s);
  EXPECT_EQ(Json::write(s),
            R"({"Attributes":"{\"zml\":{\"R-R\":{\"Data\":\"800\"}}}","TimeISO8601":"t"})");
  // The way back runs in the opposite order, first turning the text into an object and then
  // rebuilding IBI inside it. The sample ends as it began.
  formatter.expandAttributes(s);
  formatter.convertDatatoIBI(s);
  EXPECT_EQ(Json::write(s), R"({"Attributes":{"zml":{"R-R":{"IBI":[800]}}},"TimeISO8601":"t"})");

  // Missing attributes become null, and are reported.
  Json::Value bare = Json::readOrThrow(R"({"TimeISO8601":"t"})");
  formatter.embedAttributes(bare);
  EXPECT_EQ(Json::write(bare), R"({"Attributes":null,"TimeISO8601":"t"})");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "TimelineJsonFormatter::embedAttributes:"));
  // Texts that are no object stay as they are.
  for (const char* text : {R"("plain")", R"(" [1] ")", R"("{broken")", R"(" {\"a\":1} ")"}) {
    Json::Value t = Json::readOrThrow(std::string(R"({"Attributes":)") + text + "}");
    formatter.expandAttributes(t);
    if (std::string(text) == R"(" {\"a\":1} ")")
      EXPECT_EQ(Json::write(t), R"({"Attributes":{"a":1}})");
    else
      EXPECT_EQ(Json::write(t), std::string(R"({"Attributes":)") + text + "}");
  }
}

TEST(TimelineJsonFormatter, WholeDocumentsAndTrees) {
  // The 3 is a sample that is no object; both directions must carry it through in its place.
  Json::Value root = timeline({rrSample(R"({"IBI":[1,2]})"), Json::Value(3)});
  TimelineJsonFormatter::embedNodes(rrSet(), root);
  EXPECT_EQ(
      Json::write(root),
      R"({"Samples":[{"Attributes":"{\"zml\":{\"R-R\":{\"Data\":\"1,2\"}}}","TimeISO8601":"t"},3]})");
  TimelineJsonFormatter::expandEmbeddedNodes(rrSet(), root);
  EXPECT_EQ(Json::write(root),
            R"({"Samples":[{"Attributes":{"zml":{"R-R":{"IBI":[1,2]}}},"TimeISO8601":"t"},3]})");

  // The tree form: texts stay texts.
  boost::property_tree::ptree tree;
  boost::property_tree::ptree s;
  s.put("TimeISO8601", "t");
  // The leading blank and the empty part between the commas are deliberate: the tree form has to
  // cope with both, as the JSON form does.
  s.put("Attributes", R"( {"zml":{"R-R":{"Data":"800,,810","Other":"1"}}})");
  boost::property_tree::ptree samples;
  // A property tree has no array type; children with empty keys stand for the elements.
  samples.push_back({"", s});
  tree.add_child("Samples", samples);
  TimelineJsonFormatter::expandEmbeddedNodes(rrSet(), tree);
  const auto& rr = tree.get_child("Samples").begin()->second.get_child(
      boost::property_tree::ptree::path_type("Attributes.zml.R-R", '.'));
  ASSERT_EQ(rr.size(), 2u);
  // A property tree keeps its children in order, so IBI must be put where Data stood and not added
  // behind Other.
  EXPECT_EQ(rr.begin()->first, "IBI");  // in the place of Data
  EXPECT_EQ(rr.begin()->second.size(), 2u);
  // Here an interval is the text 800, whereas the JSON form above holds numbers.
  EXPECT_EQ(rr.begin()->second.begin()->second.data(), "800");
  EXPECT_EQ(rr.get<std::string>("Other"), "1");
}

}  // namespace
