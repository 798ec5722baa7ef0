// The property-tree form of the log container model: a container is a tree
// node with dotted paths below it, an array a node whose children are the
// elements in insertion order, keyed by the element name.
#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "devlogs/LogContainer.h"

namespace Holvine {

namespace pt = boost::property_tree;

namespace {

const pt::ptree& treeOf(const LogContainer* container) {
  const auto* impl = dynamic_cast<const LogContainerPtreeImpl*>(container);
  if (!impl) throw std::invalid_argument("LogContainerPtreeImpl: argument is not a tree container");
  return impl->tree();
}

const pt::ptree& treeOf(const LogArray* array) {
  const auto* impl = dynamic_cast<const LogArrayPtreeImpl*>(array);
  if (!impl) throw std::invalid_argument("LogContainerPtreeImpl: argument is not a tree array");
  return impl->tree();
}

std::string doubleText(double value) {
  std::string text;
  writeTreeNumber(value, text);
  return text;
}

// An empty child named key, to be copied into a tree: kept per thread for
// the keys it writes (the few names of log values; at most kKeptChildren
// of them, null for others).
const pt::ptree::value_type* emptyChild(const std::string& key) {
  constexpr std::size_t kKeptChildren = 256;
  static const pt::ptree kEmpty;
  thread_local std::unordered_map<std::string, pt::ptree::value_type> kept;
  const auto found = kept.find(key);
  if (found != kept.end()) return &found->second;
  if (kept.size() >= kKeptChildren) return nullptr;
  return &kept.emplace(key, pt::ptree::value_type(key, kEmpty)).first->second;
}

// put of the tree library; a key without "." is found or appended directly
// (the same node that put would choose), without a path walk.
void putText(pt::ptree& tree, const std::string& key, std::string text) {
  if (key.empty() || key.find('.') != std::string::npos) {
    tree.put(key, text);
    return;
  }
  const auto found = tree.find(key);
  if (found != tree.not_found()) {
    found->second.data() = std::move(text);
  } else {
    // The tree copies what it is given: an empty child of the key, kept
    // for the key, is the cheapest to copy; the text goes in afterwards
    // (moved, not copied again).
    const pt::ptree::value_type* child = emptyChild(key);
    const auto placed = child != nullptr ? tree.push_back(*child)
                                         : tree.push_back(pt::ptree::value_type(key, pt::ptree()));
    placed->second.data() = std::move(text);
  }
}

void checkIndex(std::size_t index, std::size_t size) {
  if (index >= size) throw std::out_of_range("LogArray: index out of range");
}

// The text as the tree reads a double: plain decimal text directly (none
// for any other text), or through the tree's own stream conversion (signs,
// spaces, words).
boost::optional<double> readPlainDouble(const std::string& text) {
  const bool plain =
      !text.empty() &&
      (std::isdigit(static_cast<unsigned char>(text[0])) ||
       (text[0] == '-' && text.size() > 1 && std::isdigit(static_cast<unsigned char>(text[1])))) &&
      text.find_first_not_of("0123456789.eE+-") == std::string::npos;
  if (plain) {
    double value;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return value;
  }
  return boost::none;
}

boost::optional<double> readDouble(const pt::ptree& node) {
  if (const auto value = readPlainDouble(node.data())) return value;
  return node.get_value_optional<double>();
}

// The number at name below node, 0 when missing or not a number.
double sortKey(const pt::ptree& node, const std::string& name) {
  if (name.find('.') == std::string::npos) {
    const auto found = node.find(name);
    return found == node.not_found() ? 0.0 : readDouble(found->second).value_or(0.0);
  }
  const auto child = node.get_child_optional(pt::ptree::path_type(name, '.'));
  if (!child) return 0.0;
  return readDouble(*child).value_or(0.0);
}

}  // namespace

// A double as the tree's stream writes it (17 significant digits, general
// notation), without a stream per value. Whole numbers below 1e17 (most
// log values: times, heart rates, counts) are written that way as their
// digits, which an integer conversion writes much faster.
void writeTreeNumber(double value, std::string& text) {
  char buffer[32];
  char* end;
  // (Not -0, which keeps its sign.)
  if (std::fabs(value) < 1e17 && value == std::trunc(value) &&
      !(value == 0.0 && std::signbit(value))) {
    end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr;
  } else {
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17).ptr;
  }
  text.assign(buffer, end);
}

// ---- LogContainerPtreeImpl -------------------------------------------------

LogContainerPtreeImpl::LogContainerPtreeImpl()
    : LogContainer(CONTAINER_PTREE), mTree(new pt::ptree), mOwned(true) {}

LogContainerPtreeImpl::LogContainerPtreeImpl(pt::ptree* tree, bool owned)
    : LogContainer(CONTAINER_PTREE), mTree(tree), mOwned(owned) {
  if (!tree) throw std::runtime_error("Cannot initialize LogContainerPtreeImpl with null ptree.");
}

LogContainerPtreeImpl::~LogContainerPtreeImpl() {
  if (mOwned) delete mTree;
}

bool LogContainerPtreeImpl::hasProperty(const std::string& key) const {
  // The walk of the tree library (the first child of each name along the
  // path), without building a path object: parsers ask this for nearly
  // every key they read or write.
  if (key.empty()) return true;
  const pt::ptree* node = mTree;
  std::string segment;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = key.find('.', start);
    segment.assign(key, start, dot == std::string::npos ? std::string::npos : dot - start);
    const auto found = node->find(segment);
    if (found == node->not_found()) return false;
    if (dot == std::string::npos) return true;
    node = &found->second;
    start = dot + 1;
  }
}

std::string LogContainerPtreeImpl::getString(const std::string& key) const {
  return mTree->get<std::string>(key);
}
double LogContainerPtreeImpl::getDouble(const std::string& key) const {
  // A key of one step is found directly and plain decimal text read without
  // a stream; the tree's own get (and its exceptions) for everything else.
  if (!key.empty() && key.find('.') == std::string::npos) {
    const auto found = mTree->find(key);
    if (found != mTree->not_found()) {
      if (const auto value = readPlainDouble(found->second.data())) return *value;
      return found->second.get_value<double>();
    }
  }
  return mTree->get<double>(key);
}
unsigned int LogContainerPtreeImpl::getUint(const std::string& key) const {
  return mTree->get<unsigned int>(key);
}
int LogContainerPtreeImpl::getInt(const std::string& key) const { return mTree->get<int>(key); }
bool LogContainerPtreeImpl::getBool(const std::string& key) const { return mTree->get<bool>(key); }

std::shared_ptr<LogContainer> LogContainerPtreeImpl::getContainer(const std::string& key) {
  return std::make_shared<LogContainerPtreeImpl>(&mTree->get_child(key));
}

std::shared_ptr<LogArray> LogContainerPtreeImpl::getArray(const std::string& key) {
  return std::make_shared<LogArrayPtreeImpl>(&mTree->get_child(key));
}

std::shared_ptr<LogContainer> LogContainerPtreeImpl::getContainer(std::size_t index,
                                                                  std::string& name) {
  if (index >= mTree->size()) return nullptr;
  auto it = std::next(mTree->begin(), static_cast<std::ptrdiff_t>(index));
  name = it->first;
  return std::make_shared<LogContainerPtreeImpl>(&it->second);
}

std::shared_ptr<LogArray> LogContainerPtreeImpl::getArray(std::size_t index, std::string& name) {
  if (index >= mTree->size()) return nullptr;
  auto it = std::next(mTree->begin(), static_cast<std::ptrdiff_t>(index));
  name = it->first;
  return std::make_shared<LogArrayPtreeImpl>(&it->second);
}

void LogContainerPtreeImpl::setString(const std::string& key, const std::string& value) {
  putText(*mTree, key, value);
}
void LogContainerPtreeImpl::setDouble(const std::string& key, double value) {
  putText(*mTree, key, doubleText(value));
}
void LogContainerPtreeImpl::setUint(const std::string& key, unsigned int value) {
  mTree->put(key, value);
}
void LogContainerPtreeImpl::setInt(const std::string& key, int value) { mTree->put(key, value); }
void LogContainerPtreeImpl::setBool(const std::string& key, bool value) { mTree->put(key, value); }

void LogContainerPtreeImpl::setContainer(const std::string& key, const LogContainer* container) {
  const pt::ptree& source = treeOf(container);
  if (&source == mTree) {
    const pt::ptree copy = source;  // a container set into itself
    mTree->put_child(key, copy);
    return;
  }
  mTree->put_child(key, source);
}

void LogContainerPtreeImpl::setArray(const std::string& key, const LogArray* array) {
  const pt::ptree& source = treeOf(array);
  const pt::ptree copy = source;  // the source may lie below the replaced node
  mTree->put_child(key, copy);
}

void LogContainerPtreeImpl::setNull(const std::string& key) { mTree->put_child(key, pt::ptree()); }

void LogContainerPtreeImpl::erase(const std::string& key) { mTree->erase(key); }

void LogContainerPtreeImpl::clear() { mTree->clear(); }

std::size_t LogContainerPtreeImpl::size() const { return mTree->size(); }

bool LogContainerPtreeImpl::empty() const { return mTree->empty(); }

// ---- LogArrayPtreeImpl -----------------------------------------------------

LogArrayPtreeImpl::LogArrayPtreeImpl() : mTree(new pt::ptree), mOwned(true) {}

LogArrayPtreeImpl::LogArrayPtreeImpl(pt::ptree* tree, bool owned) : mTree(tree), mOwned(owned) {
  if (!tree) throw std::runtime_error("Cannot initialize LogArrayPtreeImpl with null ptree.");
}

LogArrayPtreeImpl::~LogArrayPtreeImpl() {
  if (mOwned) delete mTree;
}

pt::ptree& LogArrayPtreeImpl::element(std::size_t index) const {
  checkIndex(index, mTree->size());
  return std::next(mTree->begin(), static_cast<std::ptrdiff_t>(index))->second;
}

template <typename T>
void LogArrayPtreeImpl::put(std::size_t index, const T& value) {
  element(index).put_value(value);
}

template <typename T>
T LogArrayPtreeImpl::get(std::size_t index) const {
  return element(index).get_value<T>();
}

void LogArrayPtreeImpl::push_back(const std::string& value, const std::string& name) {
  mTree->add(name, value);
}
void LogArrayPtreeImpl::push_back(double value, const std::string& name) {
  mTree->add(name, doubleText(value));
}
void LogArrayPtreeImpl::push_back(unsigned int value, const std::string& name) {
  mTree->add(name, value);
}
void LogArrayPtreeImpl::push_back(int value, const std::string& name) { mTree->add(name, value); }
void LogArrayPtreeImpl::push_back(bool value, const std::string& name) { mTree->add(name, value); }
void LogArrayPtreeImpl::push_back(const LogContainer* container, const std::string& name) {
  const pt::ptree& source = treeOf(container);
  if (&source == mTree || name.empty() || name.find('.') != std::string::npos) {
    const pt::ptree copy = source;
    mTree->add_child(name, copy);
    return;
  }
  // Copied once, straight into its place; elements are nodes of their
  // own, so a source that is an element of this array stays where it is.
  const auto placed = mTree->push_back(pt::ptree::value_type(name, pt::ptree()));
  placed->second = source;
}

void LogArrayPtreeImpl::setValue(std::size_t index, const std::string& value) { put(index, value); }
void LogArrayPtreeImpl::setValue(std::size_t index, double value) { put(index, doubleText(value)); }
void LogArrayPtreeImpl::setValue(std::size_t index, unsigned int value) { put(index, value); }
void LogArrayPtreeImpl::setValue(std::size_t index, int value) { put(index, value); }
void LogArrayPtreeImpl::setValue(std::size_t index, bool value) { put(index, value); }
void LogArrayPtreeImpl::setValue(std::size_t index, const LogContainer* container) {
  pt::ptree& target = element(index);
  const pt::ptree& source = treeOf(container);
  if (&source == &target) return;
  pt::ptree copy = source;
  target.swap(copy);
}

void LogArrayPtreeImpl::insert(std::size_t index, const LogContainer* container,
                               const std::string& name) {
  if (index >= mTree->size()) return;
  pt::ptree copy = treeOf(container);
  mTree->insert(std::next(mTree->begin(), static_cast<std::ptrdiff_t>(index)),
                pt::ptree::value_type(name, std::move(copy)));
}

void LogArrayPtreeImpl::erase(std::size_t index) {
  checkIndex(index, mTree->size());
  mTree->erase(std::next(mTree->begin(), static_cast<std::ptrdiff_t>(index)));
}

std::string LogArrayPtreeImpl::getString(std::size_t index) const {
  return get<std::string>(index);
}
double LogArrayPtreeImpl::getDouble(std::size_t index) const { return get<double>(index); }
unsigned int LogArrayPtreeImpl::getUint(std::size_t index) const {
  return get<unsigned int>(index);
}
int LogArrayPtreeImpl::getInt(std::size_t index) const { return get<int>(index); }
bool LogArrayPtreeImpl::getBool(std::size_t index) const { return get<bool>(index); }

std::shared_ptr<LogContainer> LogArrayPtreeImpl::getContainer(std::size_t index) {
  return std::make_shared<LogContainerPtreeImpl>(&element(index));
}

void LogArrayPtreeImpl::sortDouble(const std::string& name,
                                   const std::function<double(const std::string&)>& /*fn*/) {
  // Each key is read once; the elements then move into their places by
  // swapping subtrees, so nothing below them is copied.
  std::vector<std::pair<double, pt::ptree::iterator>> order;
  order.reserve(mTree->size());
  for (auto it = mTree->begin(); it != mTree->end(); ++it)
    order.emplace_back(sortKey(it->second, name), it);
  const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(order.begin(), order.end(), byKey)) return;  // samples mostly come in order
  std::stable_sort(order.begin(), order.end(), byKey);
  pt::ptree sorted;
  for (auto& [key, it] : order) {
    auto placed = sorted.push_back(pt::ptree::value_type(it->first, pt::ptree()));
    placed->second.swap(it->second);
  }
  sorted.data().swap(mTree->data());
  mTree->swap(sorted);
}

std::size_t LogArrayPtreeImpl::size() const { return mTree->size(); }

}  // namespace Holvine
