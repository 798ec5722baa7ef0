// Member names of JSON objects: a key reads, compares and orders as its
// text, whether held in place (up to 7 bytes) or shared on the heap, with
// NULs and bytes above 0x7F inside; objects keep their members as a sorted
// map does.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Json.h"

namespace {

using Util::Json::Key;
using Util::Json::Object;
using Util::Json::Value;

// The texts must all differ, as the object test expects one member for each. Many differ by
// little: "abcdefg" and "abcdefg\0" have the same letters and only the length tells them apart,
// and "\x7f" and "\x80" show whether bytes are compared as unsigned.
std::vector<std::string> texts() {
  using namespace std::string_literals;
  return {""s,
          "a"s,
          "\0"s,
          "\0\0"s,
          "a\0"s,
          "a\0b"s,
          "ab"s,
          "b"s,
          "\x7f"s,
          "\x80"s,
          "\xff\xfe"s,
          "Time"s,
          "Cadence"s,
          "Altitude"s,
          "Temperature"s,
          "abcdef"s,    // 6 bytes
          "abcdefg"s,   // 7: the longest held in place
          "abcdefgh"s,  // 8: on the heap
          "abcdefg\0"s,
          "abcdeff\xff"s,
          "abcdefghijklmno"s,
          "abcdefghijklmnop"s,
          std::string(40, 'x'),
          std::string(40, 'x') + "\0"s,
          std::string(7, '\0'),
          std::string(8, '\0'),
          std::string(7, '\xff'),
          std::string(8, '\xff')};
}

TEST(JsonKey, ReadsAndComparesAsItsText) {
  const std::vector<std::string> all = texts();
  for (const std::string& a : all) {
    SCOPED_TRACE(testing::PrintToString(a));
    const Key key(a);
    EXPECT_EQ(key.size(), a.size());
    EXPECT_EQ(key.empty(), a.empty());
    EXPECT_EQ(key.view(), a);
    EXPECT_EQ(std::string(key), a);
    // The terminating NUL stands at size(), also when the text has NULs of its own before that.
    EXPECT_EQ(key.c_str()[key.size()], '\0');
    std::ostringstream out;
    out << key;
    EXPECT_EQ(out.str(), a);
    EXPECT_EQ("<" + key + ">", "<" + a + ">");

    Key copy(key);
    // Holds a heap text at first, so the assignment has to let go of one before it takes the new
    // one.
    Key assigned("something else entirely, on the heap");
    assigned = key;
    Key moved(std::move(copy));
    EXPECT_EQ(moved, key);
    EXPECT_EQ(assigned, key);
    // A moved-from key is empty, whether its text was held in place or on the heap.
    EXPECT_TRUE(copy.empty());

    // Runs over each pair in both orders, and each text with itself. The reference is std::string,
    // which compares bytes as unsigned and puts a prefix before the longer text, so "a" comes
    // before "a\0".
    for (const std::string& b : all) {
      SCOPED_TRACE(testing::PrintToString(b));
      const Key other(b);
      EXPECT_EQ(key == other, a == b);
      EXPECT_EQ(key <=> other, a <=> b);
      EXPECT_EQ(key < other, a < b);
      EXPECT_EQ(key == b, a == b);
      EXPECT_EQ(key <=> b, a <=> b);
      EXPECT_EQ(key == std::string_view(b), a == b);
      EXPECT_EQ(b < key, b < a);
    }
  }
  EXPECT_TRUE(Key("HR") == "HR");
  EXPECT_TRUE("HR" < Key("Time"));
  // A null pointer makes an empty key.
  EXPECT_EQ(Key(static_cast<const char*>(nullptr)), "");
}

TEST(JsonKey, ObjectsKeepMembersInTextOrderAndFindThemByAnyText) {
  const std::vector<std::string> all = texts();
  Object object;
  // Adds the members from the last text to the first, so the order found below can't come from the
  // order of adding. Testing i before it is lowered ends the loop at 0 without an unsigned wrap.
  // Each value is the index of its text, which shows up a member found under the wrong name.
  for (std::size_t i = all.size(); i-- > 0;) object.emplace(all[i], Value(static_cast<int>(i)));
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(object.size(), sorted.size());
  std::size_t at = 0;
  // Indexing with at++ stays in range because the sizes were asserted to be equal.
  for (const auto& [name, member] : object) EXPECT_EQ(name, sorted[at++]);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(all[i]));
    ASSERT_NE(object.find(all[i]), object.end());
    EXPECT_EQ(object.find(all[i])->second.get_int(), static_cast<int>(i));
    EXPECT_EQ(object.find(std::string_view(all[i])), object.find(all[i]));
    EXPECT_EQ(object.at(all[i]).get_int(), static_cast<int>(i));
  }
  EXPECT_EQ(object.find("not there"), object.end());
  object["Time"] = Value(7);
  EXPECT_EQ(object.at("Time").get_int(), 7);
}

TEST(JsonKey, LongKeysAreSharedByCopiesAndOutliveTheOriginal) {
  using namespace std::string_literals;
  for (const std::string& text : {"abcdefg"s, "abcdefgh"s, "Temperature"s, std::string(300, 'k')}) {
    SCOPED_TRACE(text);
    // False for the 7 bytes of "abcdefg", where each key has its own bytes and so its own address.
    // From 8 bytes on, copies must return the very same address.
    const bool shared = text.size() > Key::kInline;
    auto original = std::make_unique<Key>(text);
    Key copy(*original);
    Key assigned("another long name of its own");
    assigned = *original;
    // Goes from a text held in place to whatever the original holds, while the key above starts
    // with a heap text.
    Key shortAssigned("ab");
    shortAssigned = *original;
    Key moved{Key(*original)};
    for (const Key* key : {&copy, &assigned, &shortAssigned, &moved})
      EXPECT_EQ(key->data() == original->data(), shared);

    // Members of copied objects share the name too.
    Object object;
    object.emplace(*original, Value(1));
    const Object objectCopy = object;
    EXPECT_EQ(objectCopy.begin()->first.data() == original->data(), shared);

    // Drops the original and the first object's member. The text must now live on through the
    // other keys and the copied object.
    original.reset();
    object.clear();
    const Key& self = copy;
    copy = self;  // assigning a key itself keeps it
    for (const Key* key : {&copy, &assigned, &shortAssigned, &moved}) {
      EXPECT_EQ(key->view(), text);
      EXPECT_EQ(key->c_str()[text.size()], '\0');
    }
    EXPECT_EQ(objectCopy.begin()->first, text);
    EXPECT_EQ(objectCopy.at(text).get_int(), 1);

    // Replacing each copy in turn: the last one frees the text (the
    // sanitizer build reports a leak or a use after it went).
    copy = Key("x");
    // The moved key hands its hold on the text over and is left empty.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), text);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move): moved-from keys are empty
    shortAssigned = Key(std::string(20, 'z'));
    EXPECT_EQ(shortAssigned.view(), std::string(20, 'z'));
  }
}

// One step of the object model test, applied to an Object and a std::map.
enum class Op { kInsert, kEmplace, kTryEmplace, kSubscript, kInsertOrAssign, kEraseKey, kEraseFound,
                // kReserve has to stay last and the values without gaps: the mixed run draws a
                // number from 0 to kReserve and casts it to Op.
                kEraseRange, kClear, kReserve };

// The value is the number to store for steps that add or assign, and the capacity to ask for with
// kReserve. The erasing steps and kClear ignore it.
struct Step {
  Op op;
  std::string key;
  int value;
};

// Makes the same change to both and compares what the calls return; expectSame() compares the
// contents afterwards. A failed ASSERT leaves only this function, so the caller has to check for
// it.
void apply(const Step& step, Object& object, std::map<std::string, int>& model) {
  const std::string& key = step.key;
  switch (step.op) {
    case Op::kInsert: {
      const auto [at, inserted] = object.insert({Key(key), Value(step.value)});
      const auto expected = model.insert({key, step.value});
      EXPECT_EQ(inserted, expected.second);
      EXPECT_EQ(at->first, key);
      // An insert on an existing key changes nothing, so the value found is the one that the model
      // already had, not the step's.
      EXPECT_EQ(at->second.get_int(), expected.first->second);
      return;
    }
    case Op::kEmplace: {
      const auto [at, inserted] = object.emplace(key, Value(step.value));
      EXPECT_EQ(inserted, model.emplace(key, step.value).second);
      EXPECT_EQ(at->first, key);
      return;
    }
    // Compares only whether a member was added. That an existing value was kept shows in
    // expectSame().
    case Op::kTryEmplace:
      EXPECT_EQ(object.try_emplace(Key(key), step.value).second,
                model.try_emplace(key, step.value).second);
      return;
    case Op::kSubscript:
      object[key] = Value(step.value);
      model[key] = step.value;
      return;
    case Op::kInsertOrAssign:
      EXPECT_EQ(object.insert_or_assign(Key(key), Value(step.value)).second,
                model.insert_or_assign(key, step.value).second);
      return;
    case Op::kEraseKey:
      EXPECT_EQ(object.erase(key), model.erase(key));
      return;
    case Op::kEraseFound: {
      const auto found = object.find(key);
      const auto expected = model.find(key);
      // Both searches must agree before going on, since erasing the end iterator is undefined.
      ASSERT_EQ(found == object.end(), expected == model.end());
      if (found == object.end()) return;
      // The returned iterator stands at the member after the erased one, or at the end if that was
      // the last.
      const auto next = object.erase(found);
      const auto expectedNext = model.erase(expected);
      ASSERT_EQ(next == object.end(), expectedNext == model.end());
      if (next != object.end()) {
        EXPECT_EQ(next->first, expectedNext->first);
      }
      return;
    }
    case Op::kEraseRange: {
      // From the key (or the member after it) up to the next two members.
      auto from = object.lower_bound(key);
      auto to = from;
      // Stops at the end, so the range has two, one or no members. With members "a" and "b" and
      // the key "abc", it starts at "b" and takes in only that one.
      for (int i = 0; i < 2 && to != object.end(); ++i) ++to;
      auto modelFrom = model.lower_bound(key);
      auto modelTo = modelFrom;
      for (int i = 0; i < 2 && modelTo != model.end(); ++i) ++modelTo;
      object.erase(from, to);
      model.erase(modelFrom, modelTo);
      return;
    }
    case Op::kClear:
      object.clear();
      model.clear();
      return;
    case Op::kReserve:
      // A std::map has no capacity to compare with. The members must stay as they are, which
      // expectSame() checks.
      object.reserve(static_cast<std::size_t>(step.value));
      EXPECT_GE(object.capacity(), static_cast<std::size_t>(step.value));
      return;
  }
}

void expectSame(const Object& object, const std::map<std::string, int>& model) {
  // Has to be fatal: the loop below moves the model's iterator along with the object and would run
  // past its end if the object had more members.
  ASSERT_EQ(object.size(), model.size());
  EXPECT_EQ(object.empty(), model.empty());
  auto expected = model.begin();
  for (const auto& [key, value] : object) {
    EXPECT_EQ(key, expected->first);
    EXPECT_EQ(value.get_int(), expected->second);
    ++expected;
  }
  // Looks each name up as a std::string, a string_view and a Key, which must all lead to the same
  // member.
  for (const auto& [key, value] : model) {
    EXPECT_TRUE(object.contains(key));
    EXPECT_EQ(object.count(std::string_view(key)), 1u);
    EXPECT_EQ(object.at(key).get_int(), value);
    EXPECT_EQ(object.find(Key(key))->second.get_int(), value);
  }
}

TEST(JsonKey, ObjectsChangeAsASortedMapDoes) {
  using namespace std::string_literals;
  // Just twelve names, so that random steps often meet a key that is already there. Several are
  // neighbours in the order, on both sides of the 7-byte limit.
  const std::vector<std::string> keys = {"",         "a",         "abcdefg",  "abcdefg\0"s,
                                         "abcdefgh", "abcdefgi",  "b",        "Temperature",
                                         "Time",     "HR",        "Altitude", std::string(30, 'q')};
  // Each kind of change at the start, inside and at the end of an object,
  // on keys there and not there, then a long mixed run.
  std::vector<Step> steps = {
      {Op::kEraseKey, "a", 0},         {Op::kInsert, "b", 1},          {Op::kInsert, "a", 2},
      {Op::kInsert, "a", 3},           {Op::kEmplace, "abcdefgh", 4},  {Op::kEmplace, "abcdefg", 5},
      {Op::kTryEmplace, "abcdefg", 6}, {Op::kSubscript, "", 7},        {Op::kSubscript, "", 8},
      {Op::kInsertOrAssign, "b", 9},   {Op::kInsertOrAssign, "HR", 10}, {Op::kEraseFound, "abcdefg", 0},
      {Op::kEraseFound, "zz", 0},      {Op::kEraseRange, "a", 0},      {Op::kEraseKey, "HR", 0},
      {Op::kEraseRange, "", 0},        {Op::kEraseKey, "b", 0},        {Op::kClear, "", 0},
      {Op::kReserve, "", 8},           {Op::kInsert, "Time", 11},      {Op::kEraseKey, "Time", 0}};
  // The fixed seed makes each run the same, so a step number from a failure can be found again.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    // Drops the low eight bits, because in a generator of this kind, modulo a power of two, the
    // lowest bits repeat after a few draws.
    return (seed >> 8) % bound;
  };
  for (int i = 0; i < 3000; ++i) {
    // Clearing seldom, so that objects grow.
    auto op = static_cast<Op>(next(static_cast<std::uint32_t>(Op::kReserve) + 1));
    // One draw in ten is kClear, and one in twenty of those stays, which makes about 15 in 3000
    // steps. The others become inserts.
    if (op == Op::kClear && next(20) != 0) op = Op::kInsert;
    // Inside braces the parts are evaluated from left to right, so the key is drawn before the
    // value and the sequence does not depend on the compiler.
    steps.push_back({op, keys[next(static_cast<std::uint32_t>(keys.size()))],
                     static_cast<int>(next(1000))});
  }
  Object object;
  std::map<std::string, int> model;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i << " key " << testing::PrintToString(steps[i].key));
    apply(steps[i], object, model);
    expectSame(object, model);
    // Once the two differ, later steps would only repeat the failure.
    if (HasFatalFailure()) return;
    // A copy is equal and lives apart.
    if (i % 97 == 0) {
      Object copy = object;
      EXPECT_TRUE(copy == object);
      copy["extra member"] = Value(1);
      EXPECT_FALSE(copy == object);
      // The member added to the copy must not show up in the object.
      expectSame(object, model);
    }
  }
}

TEST(JsonKey, EmptyObjectsHoldNothing) {
  Object empty;
  EXPECT_TRUE(empty.empty());
  // An object without members needs no storage, and neither does a copy of one, as checked below.
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.rbegin(), empty.rend());
  EXPECT_EQ(empty.find("a"), empty.end());
  EXPECT_EQ(empty.lower_bound("a"), empty.end());
  EXPECT_FALSE(empty.contains(""));
  EXPECT_EQ(empty.erase("a"), 0u);
  // Only at() treats a missing name as an error; find() returns the end and erase() returns 0.
  EXPECT_THROW(empty.at("a"), std::out_of_range);
  const Object copy = empty;
  EXPECT_TRUE(copy == empty);
  EXPECT_EQ(copy.capacity(), 0u);
  EXPECT_EQ(Util::Json::write(Value(copy)), "{}");

  // Emptied again: equal to an empty object, and it reads and grows.
  Object object{{"b", Value(1)}, {"a", Value(2)}, {"b", Value(3)}};
  ASSERT_EQ(object.size(), 2u);
  EXPECT_EQ(object.at("b").get_int(), 1);  // the first of a repeated key stays, as insert does
  object.clear();
  EXPECT_TRUE(object == empty);
  // After clear() alone the capacity is not checked; it must be 0 once the spare room is given
  // back.
  object.shrink_to_fit();
  EXPECT_EQ(object.capacity(), 0u);
  // Adds a member when there is no storage left at all.
  object["x"] = Value(1);
  EXPECT_EQ(Util::Json::write(Value(object)), R"({"x":1})");
}

TEST(JsonKey, TheFirstMemberChangesLikeAnyOther) {
  // Replacing, swapping, moving out and assigning members through the
  // iterators, then erasing down to nothing, leaves the object whole.
  Object object{{"a", Value(1)}, {"b", Value("two")}, {"c", Value(Object{{"d", Value(4)}})}};
  // Stays valid through the swap below, as nothing is added or erased in between; at() only looks
  // up a member.
  Object::iterator first = object.begin();
  first->second = Value(Object{{"inner", Value(true)}});
  // Now "a" holds "two" and "b" holds the object with "inner".
  std::swap(first->second, object.at("b"));
  // Leaves the value of "a" moved from. The next assignment replaces the whole member before
  // anything reads it.
  Value taken = std::move(object.begin()->second);
  EXPECT_EQ(taken, Value("two"));
  *object.begin() = Object::value_type("a", Value(Util::Json::Array{Value(1), Value(2)}));
  // Swapping a member with itself must not lose its name or value.
  std::iter_swap(object.begin(), object.begin());
  const Object copy = object;
  ASSERT_EQ(object.size(), 3u);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_GE(object.capacity(), 3u);
  EXPECT_EQ(Util::Json::write(Value(copy)),
            R"({"a":[1,2],"b":{"inner":true},"c":{"d":4}})");
  // The members after the erased one move up, so "b" is now the first.
  object.erase(object.begin());
  EXPECT_EQ(object.size(), 2u);
  EXPECT_EQ(object.begin()->first, "b");
  object.erase(object.begin(), object.end());
  EXPECT_TRUE(object.empty());
  // Adds to an object whose members were all erased, making the value from a plain int.
  object.try_emplace("z", 26);
  EXPECT_EQ(Util::Json::write(Value(object)), R"({"z":26})");
}

TEST(JsonKey, NestedCopiesAreDeepAndOutliveTheOriginal) {
  auto original = std::make_unique<Value>(Util::Json::readOrThrow(
      R"({"Samples":[{"Time":1,"Temperature":20.5,"Altitude":{"Value":300,"Unit name":"m"}},)"
      R"({"Time":2,"Temperature":21.5,"Altitude":{}}],"Empty":{},"List":[[],[{}]]})"));
  // Written out before any change, to compare the copies with. The literal above would not do,
  // since objects write their members in sorted order.
  const std::string text = Util::Json::write(*original);
  Value copy = *original;
  // Has a member of its own, which the assignment must remove.
  Value assigned(Object{{"old", Value("gone")}});
  assigned = *original;
  EXPECT_TRUE(copy == *original);
  // A change deep inside the original leaves the copies as they were.
  Object& altitude =
      original->get_obj().at("Samples").get_array()[0].get_obj().at("Altitude").get_obj();
  // The reference leads into the original, so both changes have to be made before the original is
  // destroyed below.
  altitude.erase("Value");
  altitude["Unit name"] = Value("ft");
  EXPECT_FALSE(copy == *original);
  // From here on, a copy that still pointed into the original would read freed memory.
  original.reset();
  EXPECT_EQ(Util::Json::write(copy), text);
  EXPECT_EQ(Util::Json::write(assigned), text);
  EXPECT_EQ(copy.get_obj().at("Samples").get_array()[1].get_obj().at("Temperature").get_real(), 21.5);
}

}  // namespace
