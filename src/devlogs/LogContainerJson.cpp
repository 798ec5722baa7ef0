// The JSON form of the log container model: a container is a JSON object
// whose keys are split at every "." into member names (empty segments
// included), an array a JSON array whose element names are ignored.
#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "core/Log.h"
#include "devlogs/LogContainer.h"

namespace Holvine {

using Util::Json::Array;
using Util::Json::Object;
using Util::Json::Value;

namespace {

const Value& valueOf(const LogContainer* container) {
  // A pointer dynamic_cast of null yields null, so a null argument ends in the same exception as a
  // container of the other kind. The result refers into the argument and is not a copy.
  const auto* impl = dynamic_cast<const LogContainerJsonImpl*>(container);
  if (!impl) throw std::invalid_argument("LogContainerJsonImpl: argument is not a JSON container");
  return impl->value();
}

const Array& arrayOf(const LogArray* array) {
  const auto* impl = dynamic_cast<const LogArrayJsonImpl*>(array);
  if (!impl) throw std::invalid_argument("LogContainerJsonImpl: argument is not a JSON array");
  return impl->array();
}

// Builds the exception and leaves the throw to the caller. The message carries the whole dotted
// key, not the segment at which the walk stopped.
std::runtime_error notFound(const std::string& key) {
  return std::runtime_error("Couldn't find the object with key " + key);
}

}  // namespace

// ---- LogContainerJsonImpl --------------------------------------------------

LogContainerJsonImpl::LogContainerJsonImpl()
    : LogContainer(CONTAINER_JSON), mValue(new Value(Object())), mOwned(true) {}

// With owned false the object is only a view: the value belongs to another container, which must
// outlive it, and writes through the view change that container.
LogContainerJsonImpl::LogContainerJsonImpl(Value* value, bool owned)
    : LogContainer(CONTAINER_JSON), mValue(value), mOwned(owned) {
  if (!value)
    throw std::runtime_error("Cannot initialize LogContainerJsonImpl with null JsonContainer.");
  // The replacement happens in place, so wrapping a null member of a larger tree turns that member
  // into {} in the tree itself.
  if (value->is_null()) *value = Value(Object());
}

LogContainerJsonImpl::~LogContainerJsonImpl() {
  if (mOwned) delete mValue;
}

// The result has at least one segment, so callers may use back() unchecked: "a..b" gives "a", "",
// "b", and "a." gives "a", "".
std::vector<std::string> LogContainerJsonImpl::parseKey(const std::string& key) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = key.find('.', start);
    if (dot == std::string::npos) {
      segments.push_back(key.substr(start));
      return segments;
    }
    segments.push_back(key.substr(start, dot - start));
    start = dot + 1;
  }
}

const Value& LogContainerJsonImpl::findObject(const std::string& key) const {
  if (key.empty()) throw std::runtime_error("Empty key error.");
  const std::vector<std::string> segments = parseKey(key);
  const Object* object = &mValue->get_obj();
  // Stops before the last segment, whose value may be of any type. For "a.b.c" the loop descends
  // through a and b, and c is looked up afterwards.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const auto it = object->find(segments[i]);
    if (it == object->end()) throw notFound(key);
    object = &it->second.get_obj();
  }
  const auto it = object->find(segments.back());
  if (it == object->end()) throw notFound(key);
  return it->second;
}

// The quiet counterpart of findObject: an empty key, a missing member or a non-object on the way
// gives null instead of an exception. It cuts segments into one reused string; for "a.b" it takes
// "a" at start 0, then "b" at start 2.
const Value* LogContainerJsonImpl::lookup(const std::string& key) const {
  if (key.empty()) return nullptr;
  const Value* value = mValue;
  std::string segment;
  std::size_t start = 0;
  for (;;) {
    if (value->type() != Value::obj_type) return nullptr;
    const std::size_t dot = key.find('.', start);
    segment.assign(key, start, dot == std::string::npos ? std::string::npos : dot - start);
    const Object& object = value->get_obj();
    const auto it = object.find(segment);
    if (it == object.end()) return nullptr;
    value = &it->second;
    if (dot == std::string::npos) return value;
    start = dot + 1;
  }
}

Value& LogContainerJsonImpl::findObject(const std::string& key) {
  // as_const selects the const overload; without it this function would call itself endlessly.
  // Casting the const away is allowed because mValue points to a non-const value.
  return const_cast<Value&>(std::as_const(*this).findObject(key));
}

// Finds the object that is to hold the last segment, creating missing objects on the way, and
// returns that segment in last. For "a.b.c" on an empty container it builds {"a":{"b":{}}},
// returns the object at b and sets last to "c".
Object* LogContainerJsonImpl::findSetObject(const std::string& key, std::string& last) {
  if (key.empty()) return nullptr;
  try {
    std::vector<std::string> segments = parseKey(key);
    Object* object = &mValue->get_obj();
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      auto it = object->find(segments[i]);
      if (it == object->end()) it = object->emplace(std::move(segments[i]), Value(Object())).first;
      object = &it->second.get_obj();
    }
    last = std::move(segments.back());
    return object;
  } catch (const std::exception&) {
    // The exception ends here, and set drops its value when it gets null, so callers of the
    // setters learn of a failed path only from the log. Objects already created on the way stay.
    HLOG_ERROR("Setting value failed.");
    return nullptr;
  }
}

void LogContainerJsonImpl::set(const std::string& key, Value value) {
  std::string last;
  Object* object = findSetObject(key, last);
  if (!object) return;
  (*object)[std::move(last)] = std::move(value);
}

bool LogContainerJsonImpl::hasProperty(const std::string& key) const {
  // A member that holds null counts as present. An empty key gives false here, whereas the tree
  // form answers true.
  return lookup(key) != nullptr;
}

std::string LogContainerJsonImpl::getString(const std::string& key) const {
  return findObject(key).get_str();
}
double LogContainerJsonImpl::getDouble(const std::string& key) const {
  return findObject(key).get_real();
}
unsigned int LogContainerJsonImpl::getUint(const std::string& key) const {
  // The number is read as 64 bits and narrowed to the low 32, so 4294967297 comes back as 1.
  return static_cast<unsigned int>(findObject(key).get_uint64());
}
int LogContainerJsonImpl::getInt(const std::string& key) const {
  return static_cast<int>(findObject(key).get_int64());
}
bool LogContainerJsonImpl::getBool(const std::string& key) const {
  return findObject(key).get_bool();
}

std::shared_ptr<LogContainer> LogContainerJsonImpl::getContainer(const std::string& key) {
  Value& value = findObject(key);
  // The check runs before the view is built, so a null member is refused here; the constructor
  // would otherwise turn it into an object.
  if (value.type() != Value::obj_type) throw std::runtime_error("Not an object type.");
  return std::make_shared<LogContainerJsonImpl>(&value);
}

std::shared_ptr<LogArray> LogContainerJsonImpl::getArray(const std::string& key) {
  // The array view points into the member itself, so it must not be used after that member is
  // replaced or erased.
  return std::make_shared<LogArrayJsonImpl>(&findObject(key).get_array());
}

// Access by position, for walking over the members. The member's type is not checked: a null one
// becomes {} through the constructor, and a scalar one is wrapped as it is.
std::shared_ptr<LogContainer> LogContainerJsonImpl::getContainer(std::size_t index,
                                                                 std::string& name) {
  if (mValue->type() != Value::obj_type) return nullptr;
  Object& object = mValue->get_obj();
  if (index >= object.size()) return nullptr;
  auto it = object.nth(index);
  name = it->first;
  return std::make_shared<LogContainerJsonImpl>(&it->second);
}

std::shared_ptr<LogArray> LogContainerJsonImpl::getArray(std::size_t index, std::string& name) {
  if (mValue->type() != Value::obj_type) return nullptr;
  Object& object = mValue->get_obj();
  if (index >= object.size()) return nullptr;
  auto it = object.nth(index);
  // The name is set before the type check, so a caller that gets null can still see which member
  // was not an array. Past the end, name keeps its old value.
  name = it->first;
  if (it->second.type() != Value::array_type) return nullptr;
  return std::make_shared<LogArrayJsonImpl>(&it->second.get_array());
}

void LogContainerJsonImpl::setString(const std::string& key, const std::string& value) {
  set(key, Value(value));
}
void LogContainerJsonImpl::setDouble(const std::string& key, double value) {
  set(key, Value(value));
}
void LogContainerJsonImpl::setUint(const std::string& key, unsigned int value) {
  set(key, Value(static_cast<std::uint64_t>(value)));
}
void LogContainerJsonImpl::setInt(const std::string& key, int value) {
  set(key, Value(static_cast<std::int64_t>(value)));
}
void LogContainerJsonImpl::setBool(const std::string& key, bool value) { set(key, Value(value)); }

void LogContainerJsonImpl::setContainer(const std::string& key, const LogContainer* container) {
  // A copy first: the source may lie below the member that is replaced.
  Value copy(valueOf(container).get_obj());
  set(key, std::move(copy));
}

void LogContainerJsonImpl::setArray(const std::string& key, const LogArray* array) {
  // Copied before set touches the tree, because the array may lie inside the member about to be
  // replaced.
  Value copy(arrayOf(array));
  set(key, std::move(copy));
}

// Stores an explicit null, so the member still exists for hasProperty and size; erase removes it.
void LogContainerJsonImpl::setNull(const std::string& key) { set(key, Value()); }

void LogContainerJsonImpl::erase(const std::string& key) {
  if (key.empty()) {
    HLOG_ERROR("Erasing value failed.");
    return;
  }
  try {
    const std::vector<std::string> segments = parseKey(key);
    Object* object = &mValue->get_obj();
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      const auto it = object->find(segments[i]);
      // A missing step means there is nothing to erase, and unlike the setters this walk creates
      // no objects. Parents left empty remain: erasing "a.b" from {"a":{"b":1}} leaves {"a":{}}.
      if (it == object->end()) return;
      object = &it->second.get_obj();
    }
    object->erase(segments.back());
  } catch (const std::exception&) {
    HLOG_ERROR("Erasing value failed.");
  }
}

void LogContainerJsonImpl::clear() { mValue->get_obj().clear(); }

std::size_t LogContainerJsonImpl::size() const { return mValue->get_obj().size(); }

bool LogContainerJsonImpl::empty() const {
  // Null can still occur after construction: if this is a view, setNull on the parent overwrites
  // the viewed value. A scalar is reported as not empty, without asking it for an object.
  if (mValue->is_null()) return true;
  return mValue->type() == Value::obj_type && mValue->get_obj().empty();
}

// ---- LogArrayJsonImpl ------------------------------------------------------

LogArrayJsonImpl::LogArrayJsonImpl() : mArray(new Array), mOwned(true) {}

LogArrayJsonImpl::LogArrayJsonImpl(Array* array, bool owned) : mArray(array), mOwned(owned) {
  if (!array) throw std::runtime_error("Cannot initialize LogArrayJsonImpl with null JsonArray.");
}

LogArrayJsonImpl::~LogArrayJsonImpl() {
  if (mOwned) delete mArray;
}

// Bounds check shared by the indexed getters and setters; an index equal to the size already
// throws. The method is const yet returns a writable element, since only the pointer mArray is
// const here.
Value& LogArrayJsonImpl::at(std::size_t index) const {
  if (index >= mArray->size()) throw std::out_of_range("LogArray: index out of range");
  return (*mArray)[index];
}

void LogArrayJsonImpl::push_back(const std::string& value, const std::string&) {
  mArray->emplace_back(value);
}
void LogArrayJsonImpl::push_back(double value, const std::string&) { mArray->emplace_back(value); }
void LogArrayJsonImpl::push_back(unsigned int value, const std::string&) {
  mArray->emplace_back(static_cast<std::uint64_t>(value));
}
void LogArrayJsonImpl::push_back(int value, const std::string&) {
  mArray->emplace_back(static_cast<std::int64_t>(value));
}
void LogArrayJsonImpl::push_back(bool value, const std::string&) { mArray->emplace_back(value); }
void LogArrayJsonImpl::push_back(const LogContainer* container, const std::string&) {
  Value copy = valueOf(container);  // the source may be an element of this array
  mArray->push_back(std::move(copy));
}

void LogArrayJsonImpl::setValue(std::size_t index, const std::string& value) {
  at(index) = Value(value);
}
void LogArrayJsonImpl::setValue(std::size_t index, double value) { at(index) = Value(value); }
void LogArrayJsonImpl::setValue(std::size_t index, unsigned int value) {
  const Value number(static_cast<std::uint64_t>(value));
  at(index) = number;
}
void LogArrayJsonImpl::setValue(std::size_t index, int value) {
  const Value number(static_cast<std::int64_t>(value));
  at(index) = number;
}
void LogArrayJsonImpl::setValue(std::size_t index, bool value) { at(index) = Value(value); }
void LogArrayJsonImpl::setValue(std::size_t index, const LogContainer* container) {
  // The copy comes first because the source may be the target element or lie below it, and would
  // be destroyed by the assignment. An argument of the wrong kind also throws before the element
  // changes.
  Value copy = valueOf(container);
  at(index) = std::move(copy);
}

void LogArrayJsonImpl::insert(std::size_t index, const LogContainer* container,
                              const std::string&) {
  // An index equal to the size appends; a larger one is ignored silently, while erase and setValue
  // throw.
  if (index > mArray->size()) return;
  Value copy = valueOf(container);
  mArray->insert(mArray->begin() + static_cast<std::ptrdiff_t>(index), std::move(copy));
}

void LogArrayJsonImpl::erase(std::size_t index) {
  // Called only for its bounds check, as erasing at end() is undefined.
  at(index);
  mArray->erase(mArray->begin() + static_cast<std::ptrdiff_t>(index));
}

std::string LogArrayJsonImpl::getString(std::size_t index) const { return at(index).get_str(); }
double LogArrayJsonImpl::getDouble(std::size_t index) const { return at(index).get_real(); }
unsigned int LogArrayJsonImpl::getUint(std::size_t index) const {
  return static_cast<unsigned int>(at(index).get_uint64());
}
int LogArrayJsonImpl::getInt(std::size_t index) const {
  return static_cast<int>(at(index).get_int64());
}
bool LogArrayJsonImpl::getBool(std::size_t index) const { return at(index).get_bool(); }

std::shared_ptr<LogContainer> LogArrayJsonImpl::getContainer(std::size_t index) {
  // The view points at the stored element, so it should not be kept across insertions, erasures or
  // sorting. A null element becomes {} when wrapped.
  return std::make_shared<LogContainerJsonImpl>(&at(index));
}

// Sorts ascending by the member called name, which is matched literally and not split at dots.
// Keys 3, missing and 1 give the pairs (3,0), (0,1), (1,2), so the elements end up in the order 1,
// 2, 0.
void LogArrayJsonImpl::sortDouble(const std::string& name,
                                  const std::function<double(const std::string&)>& fn) {
  // Keys are read once without changing the elements; the elements then
  // move into their places.
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(mArray->size());
  for (std::size_t i = 0; i < mArray->size(); ++i) {
    // This key stays for elements that are not objects, lack the member or hold another type
    // there, and for strings when no fn is given. They sort after negative keys and before
    // positive ones.
    double key = 0.0;
    const Value& element = (*mArray)[i];
    if (element.type() == Value::obj_type) {
      const Object& object = element.get_obj();
      const auto it = object.find(name);
      if (it != object.end()) {
        if (it->second.isNumber()) {
          key = it->second.get_real();
        } else if (fn && it->second.type() == Value::str_type) {
          key = fn(it->second.get_str());
        }
      }
    }
    order.emplace_back(key, i);
  }
  const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(order.begin(), order.end(), byKey)) return;
  // The comparison ignores the index, so it is the stable sort that keeps elements with equal keys
  // in their previous order.
  std::stable_sort(order.begin(), order.end(), byKey);
  Array sorted;
  sorted.reserve(mArray->size());
  for (const auto& entry : order) sorted.push_back(std::move((*mArray)[entry.second]));
  // Swapping the contents keeps the array object at its address, so the owner and other views of
  // the array see the sorted elements.
  mArray->swap(sorted);
}

std::size_t LogArrayJsonImpl::size() const { return mArray->size(); }

}  // namespace Holvine
