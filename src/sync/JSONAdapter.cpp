// The JSON adapter: JSON objects and arrays to property trees, trees to
// typed JSON by a tree adapter's rules, and the text forms.
#include "sync/JSONAdapter.h"

#include <boost/math/special_functions/round.hpp>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "sync/TreePath.h"

namespace Ombrel {

namespace {

using Tree = JSONAdapter::Tree;
using Util::Json::Array;
using Util::Json::Object;
using Util::Json::Value;

// Serialises the three text operations (not recursive: none of them calls
// another under it).
std::mutex json_adapter_mtx_;

// The tree text of an integer: its low 32 bits, read as a signed number.
void integerText(std::uint64_t number, std::string& text) {
  const auto low = static_cast<std::uint32_t>(number);
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(low)).ptr;
  text.assign(buffer, end);
}

// The "%.9g" text of a float whose exact value is a decimal of at most
// nine significant digits written without an exponent (0.0001 <= |value|
// < 1e9): 10.25, 4.5, -3, 0.125. Such a value is m / 2^e with m odd, that
// is m * 5^e / 10^e exactly, and "%.9g" writes those digits as they are.
// False (nothing written) for every other value.
bool shortRealText(float value, std::string& text) {
  const double magnitude = std::fabs(static_cast<double>(value));
  if (!(magnitude >= 1e-4 && magnitude < 1e9)) return false;
  constexpr std::uint64_t kTenDigits = 1000000000;
  std::uint64_t fifths = 1;  // 5^e
  std::uint64_t tens = 1;    // 10^e
  double scaled = magnitude;  // magnitude * 2^e, exact in this range
  for (int e = 0; fifths < kTenDigits; ++e, scaled *= 2) {
    if (scaled == std::floor(scaled)) {
      // The digits, magnitude * 10^e, when fewer than ten.
      if (magnitude * static_cast<double>(tens) >= 1e9) return false;
      const auto digits = static_cast<std::uint64_t>(scaled) * fifths;
      if (digits >= kTenDigits) return false;
      char buffer[24];
      char* out = buffer;
      if (value < 0) *out++ = '-';
      out = std::to_chars(out, buffer + sizeof buffer, digits / tens).ptr;
      if (e > 0) {
        // The fraction, e digits with leading zeros (the last is a 5).
        *out++ = '.';
        std::uint64_t fraction = digits % tens;
        for (int i = e - 1; i >= 0; --i) {
          out[i] = static_cast<char>('0' + fraction % 10);
          fraction /= 10;
        }
        out += e;
      }
      text.assign(buffer, out);
      return true;
    }
    fifths *= 5;
    tens *= 10;
  }
  return false;  // 5^e alone has ten digits
}

// The tree text of a real: narrowed to float as the tree's float
// conversion writes it (values beyond float's range become infinities
// rather than undefined), with nine significant digits as "%.9g" writes it.
void realText(double real, std::string& text) {
  float narrow;
  if (std::isfinite(real) && std::fabs(real) > FLT_MAX)
    narrow = real > 0 ? std::numeric_limits<float>::infinity()
                      : -std::numeric_limits<float>::infinity();
  else
    narrow = static_cast<float>(real);
  if (shortRealText(narrow, text)) return;
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(narrow),
                                 std::chars_format::general, 9)
                       .ptr;
  text.assign(buffer, end);
}

// The tree text of a string, bool, integer or real; false for the others.
bool scalarText(const Value& value, std::string& text) {
  switch (value.type()) {
    case Value::str_type:
      text = value.get_str();
      return true;
    case Value::bool_type:
      text = value.get_bool() ? "1" : "0";
      return true;
    case Value::int_type:
      integerText(value.get_uint64(), text);
      return true;
    case Value::real_type:
      realText(value.get_real(), text);
      return true;
    default:
      return false;
  }
}

// A tree value's text read as a double and rounded half away from
// zero, when that is inside the signed 32-bit range. A number that is not
// finite raises the math library's rounding error.
std::optional<std::int32_t> roundedInt32(const std::string& text) {
  const auto real = TreePath::parseDouble(text);
  if (!real) return std::nullopt;
  const double rounded = boost::math::round(*real);
  if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

// The text as an integer of type T exactly, else as a rounded double cut to
// T's width (low bits, sign-extended for signed types).
template <typename T>
std::optional<std::int64_t> integerOf(const std::string& text) {
  if (const auto exact = TreePath::parse<T>(text)) return static_cast<std::int64_t>(*exact);
  const auto rounded = roundedInt32(text);
  if (!rounded) return std::nullopt;
  using Unsigned = std::make_unsigned_t<T>;
  return static_cast<std::int64_t>(
      static_cast<T>(static_cast<Unsigned>(static_cast<std::uint32_t>(*rounded))));
}

// A JSON number literal exactly as the reader reads it: integers that fit
// a signed 64-bit number are signed, larger ones unsigned, the rest real.
// False for anything but a bare number, true, false or null.
bool literalValue(const std::string& text, Value& value) {
  if (text == "true" || text == "false") {
    value = Value(text == "true");
    return true;
  }
  if (text == "null") {
    value = Value();
    return true;
  }
  std::size_t i = 0;
  const std::size_t n = text.size();
  const bool negative = i < n && text[i] == '-';
  if (negative) ++i;
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - first;
  };
  const std::size_t intStart = i;
  const std::size_t whole = digits();
  if (whole == 0 || (whole > 1 && text[intStart] == '0')) return false;
  bool integral = true;
  if (i < n && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
    integral = false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
    integral = false;
  }
  if (i != n) return false;
  const char* begin = text.data();
  const char* end = begin + n;
  if (integral) {
    std::int64_t signedValue;
    if (const auto r = std::from_chars(begin, end, signedValue); r.ec == std::errc() && r.ptr == end) {
      value = Value(signedValue);
      return true;
    }
    std::uint64_t unsignedValue;
    if (!negative)
      if (const auto r = std::from_chars(begin, end, unsignedValue);
          r.ec == std::errc() && r.ptr == end) {
        value = Value(unsignedValue);
        return true;
      }
  }
  double real;
  const auto r = std::from_chars(begin, end, real);
  if (r.ec != std::errc() || r.ptr != end) return false;  // beyond double: the reader decides
  value = Value(real);
  return true;
}

// The array the tree-form array text of node would parse to, built without
// the text while every element is a bare literal; false otherwise (the
// text is then parsed, which settles every other case).
bool directArray(const Tree& node, const std::string& name, unsigned depth, Array& out) {
  if (depth >= Util::Json::kMaxDepth) return false;
  for (const auto& [childName, child] : node) {
    if (childName != name) continue;
    Value element;
    if (child.find(name) != child.not_found()) {
      Array nested;
      if (!directArray(child, name, depth + 1, nested)) return false;
      element = Value(std::move(nested));
    } else if (!literalValue(child.data(), element)) {
      return false;
    }
    out.push_back(std::move(element));
  }
  return true;
}

Value parsedOrNull(const std::string& text) {
  Value value;
  if (!Util::Json::read(text, value)) return Value();
  return value;
}

// The JSON value of the rule's type at path in the source; null when
// missing or not of that kind.
Value ruleValue(const Tree& source, const std::string& path, const std::string& type) {
  const Tree* found = TreePath::find(source, path);
  if (!found) return Value();
  const Tree& node = *found;
  if (type == "array") {
    const std::string& text = node.data();
    if (!text.empty() && text.front() == '[') return parsedOrNull(text);
    const std::string name = JSONAdapter::getNameFromPath(path);
    Array direct;
    if (directArray(node, name, 1, direct)) return Value(std::move(direct));
    return parsedOrNull(JSONAdapter::convertArray(node, name, "array"));
  }
  return JSONAdapter::typedValue(node.data(), type);
}

}  // namespace

namespace {

void fillArray(Tree& tree, const std::string& name, const Array& array, bool includeNulls);

// The object's members into tree (see convert).
void fillObject(Tree& tree, const Object& object, bool includeNulls) {
  std::string text;
  for (const auto& entry : object) {
    const std::string& name = entry.first;
    const Value& member = entry.second;
    // Members come in key order and keys are unique, so a plain name (no
    // ".") names no node made before: it is appended without a lookup.
    const bool plain = !name.empty() && name.find('.') == std::string::npos;
    auto node = [&]() -> Tree& {
      return plain ? TreePath::appendEmpty(tree, name) : TreePath::force(tree, name);
    };
    switch (member.type()) {
      case Value::obj_type: {
        Tree& child = node();
        child.clear();
        child.data().clear();
        fillObject(child, member.get_obj(), includeNulls);
        break;
      }
      case Value::array_type: {
        Tree& child = node();
        child.clear();
        child.data().clear();
        fillArray(child, std::string(TreePath::lastName(name)), member.get_array(), includeNulls);
        break;
      }
      case Value::null_type:
        if (includeNulls) node().data() = "null";
        break;
      default:
        scalarText(member, text);
        node().data() = text;
        break;
    }
  }
}

// The array's elements into tree as children named name (see convertArray).
void fillArray(Tree& tree, const std::string& name, const Array& array, bool includeNulls) {
  // Inserting copies the pair given; one pair for all the elements.
  const Tree::value_type element(name, Tree());
  std::string text;
  for (const Value& value : array) {
    switch (value.type()) {
      case Value::obj_type:
        fillObject(tree.push_back(element)->second, value.get_obj(), includeNulls);
        break;
      case Value::array_type:
        fillArray(tree.push_back(element)->second, name, value.get_array(), includeNulls);
        break;
      case Value::null_type:
        break;
      default:
        scalarText(value, text);
        tree.push_back(element)->second.data() = text;
        break;
    }
  }
}

// Builds the tree that convert (object form) or convertArray would make
// of a document straight from the reader's events, without the document.
// Elements of an array are appended as they come. The members of an open
// object wait (texts, and the subtrees of objects and arrays in spare
// trees) until it closes; then each name's last member is appended in key
// order, nulls not kept left out, and members with a dotted or empty name
// are placed by their paths, as convert places them. Fails (false from an
// event) when the document's outermost value is not of the kind asked for.
class TreeBuilder final : public Util::Json::Events {
 public:
  // rootIsObject: the document must be an object (convert), else an array
  // whose elements are named rootName (convertArray).
  TreeBuilder(Tree& root, bool rootIsObject, const std::string& rootName, bool includeNulls)
      : mRoot(root), mRootIsObject(rootIsObject), mRootName(rootName), mIncludeNulls(includeNulls) {}

  bool null() override {
    if (mOpen.empty()) return false;
    if (!mOpen.back().isObject) return true;  // null elements are skipped
    if (mIncludeNulls)
      member(kScalar).text = "null";
    else
      member(kNull);  // a later member of the same name replaces it
    return true;
  }
  bool boolean(bool b) override {
    std::string* text = scalarText();
    if (!text) return false;
    *text = b ? "1" : "0";
    return true;
  }
  bool integer(std::int64_t n) override {
    std::string* text = scalarText();
    if (!text) return false;
    integerText(static_cast<std::uint64_t>(n), *text);
    return true;
  }
  bool unsignedInteger(std::uint64_t n) override {
    std::string* text = scalarText();
    if (!text) return false;
    integerText(n, *text);
    return true;
  }
  bool real(double d) override {
    std::string* text = scalarText();
    if (!text) return false;
    realText(d, *text);
    return true;
  }
  bool string(std::string& value) override {
    std::string* text = scalarText();
    if (!text) return false;
    take(*text, value);
    return true;
  }
  bool key(std::string& name) override {
    // The member's value comes next and settles its kind.
    Open& top = mOpen.back();
    if (mMemberCount == mMembers.size()) mMembers.emplace_back();
    Member& m = mMembers[mMemberCount++];
    take(m.name, name);
    if (top.plain && !isPlain(m.name)) top.plain = false;
    return true;
  }
  bool startObject() override { return open(true); }
  bool endObject() override {
    placeMembers(mOpen.back());
    mOpen.pop_back();
    return true;
  }
  bool startArray() override { return open(false); }
  bool endArray() override {
    mOpen.pop_back();
    return true;
  }

 private:
  // What a waiting member holds: text (or nothing), an object or array,
  // or a null that is not kept.
  enum Kind : std::uint8_t { kScalar, kContainer, kNull };

  // A member of an open object waiting for it to close.
  struct Member {
    std::string name;
    std::string text;
    // The member's object or array (kContainer), a spare tree.
    Tree* subtree = nullptr;
    Kind kind = kScalar;
  };

  struct Open {
    Tree* tree;
    bool isObject;
    // Object: every member name so far is plain (not empty, no ".").
    bool plain = true;
    // Object: where its members start in mMembers.
    std::size_t members = 0;
    // Array: the child each element is appended as (inserting copies it),
    // one of mChildren's or the array's own.
    const Tree::value_type* element = nullptr;
    std::optional<Tree::value_type> ownElement;
  };

  static bool isPlain(const std::string& name) {
    return !name.empty() && name.find('.') == std::string::npos;
  }

  // from's text into to (from may be taken): short texts are copied,
  // which is cheaper than swapping them, longer ones swapped.
  static void take(std::string& to, std::string& from) {
    if (from.size() < kShortText)
      to.assign(from);
    else
      to.swap(from);
  }

  // The waiting member of the object on top that the last key began
  // (entries past mMemberCount keep their buffers for the next members).
  Member& member(Kind kind) {
    Member& m = mMembers[mMemberCount - 1];
    m.text.clear();
    m.subtree = nullptr;
    m.kind = kind;
    return m;
  }

  // Where the text of a scalar value goes; null at the outermost level.
  std::string* scalarText() {
    if (mOpen.empty()) return nullptr;
    Open& top = mOpen.back();
    if (top.isObject) return &member(kScalar).text;
    return &top.tree->push_back(*top.element)->second.data();
  }

  // An empty child of that name to insert (inserting copies it). The
  // children of the first names met are kept for the names that come
  // again (the members of the records of an array); null when the name
  // is not kept.
  const Tree::value_type* keptChild(const std::string& name) {
    static const Tree empty;
    const auto found = mChildren.find(name);
    if (found != mChildren.end()) return &found->second;
    if (mChildren.size() >= kKeptChildren) return nullptr;
    return &mChildren.try_emplace(name, name, empty).first->second;
  }

  // emptyChild for the k-th child of an object at the current depth: the
  // objects of the records of an array name their k-th children alike,
  // so the child used last for it is tried first.
  const Tree::value_type& childAt(std::size_t k, const std::string& name) {
    const std::size_t depth = mOpen.size();
    if (mHints.size() <= depth) mHints.resize(depth + 1);
    std::vector<const Tree::value_type*>& hints = mHints[depth];
    if (k < hints.size() && hints[k] && hints[k]->first == name) return *hints[k];
    const Tree::value_type* kept = keptChild(name);
    if (!kept) return emptyChild(name);
    if (hints.size() <= k) hints.resize(k + 1);
    hints[k] = kept;
    return *kept;
  }

  const Tree::value_type& emptyChild(const std::string& name) {
    static const Tree empty;
    if (const Tree::value_type* kept = keptChild(name)) return *kept;
    mChild.reset();
    return mChild.emplace(name, empty);
  }

  // An empty tree for a member's object or array.
  Tree* spareTree() {
    if (mSpare.empty()) return &mTrees.emplace_back();
    Tree* tree = mSpare.back();
    mSpare.pop_back();
    return tree;
  }

  bool open(bool isObject) {
    Tree* tree;
    std::string elementName;
    if (mOpen.empty()) {
      if (isObject != mRootIsObject) return false;
      tree = &mRoot;
      if (!isObject) elementName = mRootName;
    } else {
      Open& top = mOpen.back();
      if (top.isObject) {
        if (!isObject) elementName = TreePath::lastName(mMembers[mMemberCount - 1].name);
        tree = spareTree();
        member(kContainer).subtree = tree;
      } else {
        if (!isObject) elementName = top.element->first;
        tree = &top.tree->push_back(*top.element)->second;
      }
    }
    Open& opened = mOpen.emplace_back();
    opened.tree = tree;
    opened.isObject = isObject;
    opened.members = mMemberCount;
    if (!isObject) {
      opened.element = keptChild(elementName);
      if (!opened.element) {
        static const Tree empty;
        opened.element = &opened.ownElement.emplace(elementName, empty);
      }
    }
    return true;
  }

  // A member's subtree back to the spare trees, emptied.
  void release(Tree* subtree) {
    subtree->clear();
    subtree->data().clear();
    mSpare.push_back(subtree);
  }

  // The member's value into its child.
  void fill(Tree& child, Member& m) {
    if (m.kind == kContainer) {
      // The child's empty children become the spare tree's.
      child.swap(*m.subtree);
      release(m.subtree);
    } else {
      take(child.data(), m.text);
    }
  }

  // The members of a closing object into its tree (empty so far), as
  // convert puts them.
  void placeMembers(const Open& top) {
    Tree& tree = *top.tree;
    const std::size_t first = top.members;
    const std::size_t count = mMemberCount - first;
    Member* members = mMembers.data() + first;
    // The members in key order, a repeated name's last one last.
    mOrder.resize(count);
    bool sorted = true;
    for (std::size_t i = 0; i < count; ++i) {
      mOrder[i] = static_cast<std::uint32_t>(i);
      if (i > 0 && !(members[i - 1].name < members[i].name)) sorted = false;
    }
    if (!sorted) {
      const auto byName = [members](std::uint32_t a, std::uint32_t b) {
        return members[a].name < members[b].name;
      };
      if (count <= kInsertionSort) {
        for (std::size_t i = 1; i < count; ++i)
          for (std::size_t j = i; j > 0 && byName(mOrder[j], mOrder[j - 1]); --j)
            std::swap(mOrder[j], mOrder[j - 1]);
      } else {
        std::stable_sort(mOrder.begin(), mOrder.end(), byName);
      }
    }
    // Members with a dotted or empty name: all are placed again by path.
    std::optional<Tree> placed;
    if (!top.plain) placed.emplace();
    for (std::size_t k = 0; k < count; ++k) {
      Member& m = members[mOrder[k]];
      const bool replaced = !sorted && k + 1 < count && members[mOrder[k + 1]].name == m.name;
      if (replaced || m.kind == kNull) {
        if (m.kind == kContainer) release(m.subtree);
        continue;
      }
      if (top.plain) {
        // Plain names are unique now and come in key order.
        fill(tree.push_back(childAt(k, m.name))->second, m);
        continue;
      }
      // Placed again at its name as a path.
      Tree& node = isPlain(m.name) ? TreePath::appendEmpty(*placed, m.name)
                                   : TreePath::force(*placed, m.name);
      if (m.kind == kContainer) {
        node.clear();
        node.data().clear();
      }
      fill(node, m);
    }
    if (placed) tree.swap(*placed);
    mMemberCount = first;
  }

  Tree& mRoot;
  const bool mRootIsObject;
  const std::string& mRootName;
  const bool mIncludeNulls;
  std::deque<Open> mOpen;
  // The waiting members of the open objects, innermost last.
  std::vector<Member> mMembers;
  std::size_t mMemberCount = 0;
  std::vector<std::uint32_t> mOrder;
  static constexpr std::size_t kInsertionSort = 16;
  // Texts this long or longer are swapped rather than copied.
  static constexpr std::size_t kShortText = 16;
  // Every spare tree made (addresses kept), and those free.
  std::deque<Tree> mTrees;
  std::vector<Tree*> mSpare;
  static constexpr std::size_t kKeptChildren = 256;
  std::unordered_map<std::string, Tree::value_type> mChildren;
  std::optional<Tree::value_type> mChild;
  // By depth and position: the kept child a child there was made from.
  std::vector<std::vector<const Tree::value_type*>> mHints;
};

// The tree of the text by the builder; false when the text does not parse
// or holds another kind of value.
bool buildTree(const std::string& text, Tree& tree, bool rootIsObject, const std::string& rootName,
               bool includeNulls) {
  Tree built;
  TreeBuilder builder(built, rootIsObject, rootName, includeNulls);
  if (!Util::Json::readEvents(text, builder)) return false;
  tree.swap(built);
  return true;
}

}  // namespace

Tree JSONAdapter::convert(const Object& object, bool includeNulls) {
  Tree tree;
  fillObject(tree, object, includeNulls);
  return tree;
}

Tree JSONAdapter::convertArray(const std::string& name, const Array& array, bool includeNulls) {
  Tree tree;
  fillArray(tree, name, array, includeNulls);
  return tree;
}

JSONAdapter::Object JSONAdapter::convert(const Tree& source, const Tree& rules,
                                         const Object* output, bool includeNulls) {
  Object result = output ? *output : Object();
  for (const auto& [name, rule] : rules) {
    if (name != "node") continue;
    const Tree& attributes = rule.get_child("<xmlattr>");
    const std::string& target = attributes.get_child("target").data();
    const std::string& type = attributes.get_child("type").data();
    Value value = ruleValue(source, target, type);
    if (value.is_null() && !includeNulls) continue;
    Object& parent = getOrCreateParent(result, target);
    parent[getNameFromPath(target)] = std::move(value);
  }
  return result;
}

std::string JSONAdapter::convertArray(const Tree& node, const std::string& name,
                                      const std::string& type) {
  std::string text = "[";
  bool first = true;
  for (const auto& [childName, child] : node) {
    if (childName != name) continue;
    if (!first) text += ',';
    first = false;
    if (child.find(name) != child.not_found())
      text += convertArray(child, name, type);
    else if (type == "string")
      Util::Json::appendString(text, child.data());
    else
      text += child.data();
  }
  text += ']';
  return text;
}

JSONAdapter::Object& JSONAdapter::getOrCreateParent(Object& object, const std::string& path) {
  Object* holder = &object;
  Object* current = &object;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string::npos) dot = path.size();
    if (dot > start) {
      const std::string part = path.substr(start, dot - start);
      auto member = current->find(part);
      if (member == current->end()) member = current->emplace(part, Value(Object())).first;
      holder = current;
      current = &member->second.get_obj();
    }
    start = dot + 1;
  }
  return *holder;
}

std::string JSONAdapter::getNameFromPath(const std::string& path) {
  return std::string(TreePath::lastName(path));
}

JSONAdapter::Value JSONAdapter::typedValue(const std::string& text, const std::string& type) {
  std::optional<std::int64_t> integer;
  if (type == "uint8" || type == "bool") {
    integer = integerOf<unsigned char>(text);
  } else if (type == "uint16") {
    integer = integerOf<unsigned short>(text);
  } else if (type == "int8") {
    integer = integerOf<signed char>(text);
  } else if (type == "int16") {
    integer = integerOf<short>(text);
  } else if (type == "int32") {
    integer = integerOf<int>(text);
  } else if (type == "uint32") {
    if (const auto exact = TreePath::parse<unsigned long long>(text))
      return Value(static_cast<std::uint64_t>(*exact));
    const auto real = TreePath::parseDouble(text);
    if (!real) return Value();
    const double rounded = boost::math::round(*real);
    // 2^64 itself is out of range; a plain cast would be undefined.
    if (rounded < 0 || rounded >= 18446744073709551616.0) return Value();
    return Value(static_cast<std::uint64_t>(rounded));
  } else if (type == "float") {
    const auto real =
        boost::property_tree::translator_between<std::string, float>::type().get_value(text);
    return real ? Value(static_cast<double>(*real)) : Value();
  } else if (type == "double") {
    const auto real = TreePath::parseDouble(text);
    return real ? Value(*real) : Value();
  } else if (type == "string") {
    return Value(text);
  } else {
    return Value();
  }
  return integer ? Value(*integer) : Value();
}

std::string JSONAdapter::serialize(const Object& object) {
  std::lock_guard<std::mutex> lock(json_adapter_mtx_);
  // Member by member, so the object is not copied into a value first.
  std::string text = "{";
  bool first = true;
  for (const auto& [key, member] : object) {
    if (!first) text += ',';
    first = false;
    Util::Json::appendString(text, key);
    text += ':';
    text += Util::Json::write(member);
  }
  text += '}';
  return text;
}

std::string JSONAdapter::serialize(const Array& array) {
  std::lock_guard<std::mutex> lock(json_adapter_mtx_);
  std::string text = "[";
  bool first = true;
  for (const Value& element : array) {
    if (!first) text += ',';
    first = false;
    text += Util::Json::write(element);
  }
  text += ']';
  return text;
}

JSONAdapter::Object JSONAdapter::deserialize(const std::string& text) {
  Value value;
  Util::Json::read(text, value);  // text that does not parse leaves null
  return std::move(value.get_obj());
}

JSONAdapter::Tree JSONAdapter::deserializeToPtree(const std::string& text, bool includeNulls) {
  std::lock_guard<std::mutex> lock(json_adapter_mtx_);
  // One tree returned (the tree library's trees copy when moved).
  Tree tree;
  if (!buildTree(text, tree, true, std::string(), includeNulls)) {
    // No object: deserialize raises the type error of what the text holds.
    Tree converted = convert(deserialize(text), includeNulls);
    tree.swap(converted);
  }
  return tree;
}

JSONAdapter::Tree JSONAdapter::deserializeArrayToPtree(const std::string& text,
                                                       const std::string& name) {
  std::lock_guard<std::mutex> lock(json_adapter_mtx_);
  Tree tree;
  buildTree(text, tree, false, name, false);
  return tree;
}

std::size_t JSONAdapter::arrayToBuffer(const Value& array, std::uint8_t** buffer) {
  const Array& elements = array.get_array();
  if (elements.empty()) return 0;
  auto bytes = std::make_unique<std::uint8_t[]>(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(elements[i].get_int64());
  *buffer = bytes.release();
  return elements.size();
}

}  // namespace Ombrel
