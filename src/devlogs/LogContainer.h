// The in-memory model of one downloaded log: a keyed container of values
// (LogContainer) and an ordered array of values or containers (LogArray),
// each kept either in a property tree or in a JSON value (common/Json.h).
// The kind is fixed when a log's root is made; containers and arrays made
// for it later take the kind of their parent (getContainerType passed to a
// factory). Keys are paths with "." as the separator.
//
// Ownership: what a factory or a default constructor makes owns its
// storage. What getContainer and getArray return is a view into the
// parent's storage: it owns nothing and is valid only while the viewed
// node or value exists (for JSON also while the array holding a viewed
// element is not resized or reordered). Views do not keep their parent
// alive; callers hold the root while they use views.
//
// Failures: the tree form raises boost::property_tree's bad-path and
// bad-data errors on reads; the JSON form raises std::runtime_error on
// reads ("Couldn't find the object with key ...", or the JSON value's type
// error) and logs "Setting value failed." / "Erasing value failed." at
// ERROR on sets and erases that cannot be done. Reads and writes by an
// index that is not below the size raise std::out_of_range (both kinds).
// Passing a container or array of the other kind raises
// std::invalid_argument.
//
// Not thread-safe: a log is built and read by one thread at a time.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Json.h"
#include "device/StructMap.h"

namespace Holvine {

class LogArray;

class LogContainer {
 public:
  enum ContainerType : std::uint32_t { CONTAINER_JSON = 0, CONTAINER_PTREE = 1 };

  virtual bool hasProperty(const std::string& key) const = 0;
  virtual std::string getString(const std::string& key) const = 0;
  virtual double getDouble(const std::string& key) const = 0;
  virtual unsigned int getUint(const std::string& key) const = 0;
  virtual int getInt(const std::string& key) const = 0;
  virtual bool getBool(const std::string& key) const = 0;
  virtual std::shared_ptr<LogContainer> getContainer(const std::string& key) = 0;
  virtual std::shared_ptr<LogArray> getArray(const std::string& key) = 0;
  // The index-th child (tree: insertion order; JSON: member-name order) and
  // its key in name; an empty pointer when there is none (tree: name left
  // unchanged) or, for getArray of JSON, when the member is not an array.
  virtual std::shared_ptr<LogContainer> getContainer(std::size_t index, std::string& name) = 0;
  virtual std::shared_ptr<LogArray> getArray(std::size_t index, std::string& name) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual void setDouble(const std::string& key, double value) = 0;
  virtual void setUint(const std::string& key, unsigned int value) = 0;
  virtual void setInt(const std::string& key, int value) = 0;
  virtual void setBool(const std::string& key, bool value) = 0;
  // A copy of the argument replaces the node or member at key.
  virtual void setContainer(const std::string& key, const LogContainer* container) = 0;
  virtual void setArray(const std::string& key, const LogArray* array) = 0;
  virtual void setNull(const std::string& key) = 0;
  void setContainer(const std::string& key, const std::shared_ptr<LogContainer>& container) {
    setContainer(key, container.get());
  }
  void setArray(const std::string& key, const std::shared_ptr<LogArray>& array) {
    setArray(key, array.get());
  }
  // Tree: every direct child whose key is the whole text (no path
  // splitting). JSON: the member at the key path, when present.
  virtual void erase(const std::string& key) = 0;
  virtual void clear() = 0;
  virtual std::size_t size() const = 0;
  virtual bool empty() const = 0;
  ContainerType getContainerType() const { return mType; }

 protected:
  explicit LogContainer(ContainerType type) : mType(type) {}
  // Objects are made and destroyed as their concrete class (shared pointers).
  ~LogContainer() = default;
  LogContainer(const LogContainer&) = default;
  LogContainer& operator=(const LogContainer&) = default;

 private:
  ContainerType mType;
};

class LogArray {
 public:
  // The element name is the child's key in the tree form; JSON ignores it.
  virtual void push_back(const std::string& value, const std::string& name) = 0;
  virtual void push_back(double value, const std::string& name) = 0;
  virtual void push_back(unsigned int value, const std::string& name) = 0;
  virtual void push_back(int value, const std::string& name) = 0;
  virtual void push_back(bool value, const std::string& name) = 0;
  virtual void push_back(const LogContainer* container, const std::string& name) = 0;
  virtual void setValue(std::size_t index, const std::string& value) = 0;
  virtual void setValue(std::size_t index, double value) = 0;
  virtual void setValue(std::size_t index, unsigned int value) = 0;
  virtual void setValue(std::size_t index, int value) = 0;
  virtual void setValue(std::size_t index, bool value) = 0;
  virtual void setValue(std::size_t index, const LogContainer* container) = 0;
  // Tree: before the index-th element when index < size, else nothing.
  // JSON: before the index-th element, appended when index == size,
  // nothing when index > size.
  virtual void insert(std::size_t index, const LogContainer* container,
                      const std::string& name) = 0;
  virtual void erase(std::size_t index) = 0;
  virtual std::string getString(std::size_t index) const = 0;
  virtual double getDouble(std::size_t index) const = 0;
  virtual unsigned int getUint(std::size_t index) const = 0;
  virtual int getInt(std::size_t index) const = 0;
  virtual bool getBool(std::size_t index) const = 0;
  virtual std::shared_ptr<LogContainer> getContainer(std::size_t index) = 0;
  // Stable sort, ascending, by the number at the child or member name of
  // each element; an element without it, or with text that is not a
  // number, counts as 0. Tree: fn is not called. JSON: when fn is set, the
  // number of a string member is fn of its text.
  virtual void sortDouble(const std::string& name,
                          const std::function<double(const std::string&)>& fn) = 0;
  virtual std::size_t size() const = 0;

 protected:
  LogArray() = default;
  ~LogArray() = default;
  LogArray(const LogArray&) = default;
  LogArray& operator=(const LogArray&) = default;
};

// ---- Property tree form ----------------------------------------------------

class LogContainerPtreeImpl final : public LogContainer {
 public:
  // A new empty tree, owned.
  LogContainerPtreeImpl();
  // Wraps tree (owned when owned is set); null throws std::runtime_error.
  explicit LogContainerPtreeImpl(boost::property_tree::ptree* tree, bool owned = false);
  ~LogContainerPtreeImpl();
  LogContainerPtreeImpl(const LogContainerPtreeImpl&) = delete;
  LogContainerPtreeImpl& operator=(const LogContainerPtreeImpl&) = delete;

  using LogContainer::setArray;
  using LogContainer::setContainer;
  bool hasProperty(const std::string& key) const override;
  std::string getString(const std::string& key) const override;
  double getDouble(const std::string& key) const override;
  unsigned int getUint(const std::string& key) const override;
  int getInt(const std::string& key) const override;
  bool getBool(const std::string& key) const override;
  std::shared_ptr<LogContainer> getContainer(const std::string& key) override;
  std::shared_ptr<LogArray> getArray(const std::string& key) override;
  std::shared_ptr<LogContainer> getContainer(std::size_t index, std::string& name) override;
  std::shared_ptr<LogArray> getArray(std::size_t index, std::string& name) override;
  void setString(const std::string& key, const std::string& value) override;
  void setDouble(const std::string& key, double value) override;
  void setUint(const std::string& key, unsigned int value) override;
  void setInt(const std::string& key, int value) override;
  void setBool(const std::string& key, bool value) override;
  void setContainer(const std::string& key, const LogContainer* container) override;
  void setArray(const std::string& key, const LogArray* array) override;
  void setNull(const std::string& key) override;
  void erase(const std::string& key) override;
  void clear() override;
  std::size_t size() const override;
  bool empty() const override;

  boost::property_tree::ptree& tree() { return *mTree; }
  const boost::property_tree::ptree& tree() const { return *mTree; }

 private:
  boost::property_tree::ptree* mTree;
  bool mOwned;
};

class LogArrayPtreeImpl final : public LogArray {
 public:
  LogArrayPtreeImpl();
  explicit LogArrayPtreeImpl(boost::property_tree::ptree* tree, bool owned = false);
  ~LogArrayPtreeImpl();
  LogArrayPtreeImpl(const LogArrayPtreeImpl&) = delete;
  LogArrayPtreeImpl& operator=(const LogArrayPtreeImpl&) = delete;

  void push_back(const std::string& value, const std::string& name) override;
  void push_back(double value, const std::string& name) override;
  void push_back(unsigned int value, const std::string& name) override;
  void push_back(int value, const std::string& name) override;
  void push_back(bool value, const std::string& name) override;
  void push_back(const LogContainer* container, const std::string& name) override;
  void setValue(std::size_t index, const std::string& value) override;
  void setValue(std::size_t index, double value) override;
  void setValue(std::size_t index, unsigned int value) override;
  void setValue(std::size_t index, int value) override;
  void setValue(std::size_t index, bool value) override;
  void setValue(std::size_t index, const LogContainer* container) override;
  void insert(std::size_t index, const LogContainer* container, const std::string& name) override;
  void erase(std::size_t index) override;
  std::string getString(std::size_t index) const override;
  double getDouble(std::size_t index) const override;
  unsigned int getUint(std::size_t index) const override;
  int getInt(std::size_t index) const override;
  bool getBool(std::size_t index) const override;
  std::shared_ptr<LogContainer> getContainer(std::size_t index) override;
  void sortDouble(const std::string& name,
                  const std::function<double(const std::string&)>& fn) override;
  std::size_t size() const override;

  boost::property_tree::ptree& tree() { return *mTree; }
  const boost::property_tree::ptree& tree() const { return *mTree; }

 private:
  boost::property_tree::ptree& element(std::size_t index) const;
  template <typename T>
  void put(std::size_t index, const T& value);
  template <typename T>
  T get(std::size_t index) const;

  boost::property_tree::ptree* mTree;
  bool mOwned;
};

// The text the tree form keeps for a number (setDouble, push_back and
// setValue of a double), put into text: 17 significant digits in general
// notation, whole numbers as their digits. For writers that fill tree
// nodes directly; reuses text's buffer.
void writeTreeNumber(double value, std::string& text);

// ---- JSON form -------------------------------------------------------------

class LogContainerJsonImpl final : public LogContainer {
 public:
  // A new value holding an empty object, owned.
  LogContainerJsonImpl();
  // Wraps value (owned when owned is set); null throws std::runtime_error.
  // A null value is turned into an empty object in place.
  explicit LogContainerJsonImpl(Util::Json::Value* value, bool owned = false);
  ~LogContainerJsonImpl();
  LogContainerJsonImpl(const LogContainerJsonImpl&) = delete;
  LogContainerJsonImpl& operator=(const LogContainerJsonImpl&) = delete;

  using LogContainer::setArray;
  using LogContainer::setContainer;
  bool hasProperty(const std::string& key) const override;
  std::string getString(const std::string& key) const override;
  double getDouble(const std::string& key) const override;
  unsigned int getUint(const std::string& key) const override;
  int getInt(const std::string& key) const override;
  bool getBool(const std::string& key) const override;
  std::shared_ptr<LogContainer> getContainer(const std::string& key) override;
  std::shared_ptr<LogArray> getArray(const std::string& key) override;
  std::shared_ptr<LogContainer> getContainer(std::size_t index, std::string& name) override;
  std::shared_ptr<LogArray> getArray(std::size_t index, std::string& name) override;
  void setString(const std::string& key, const std::string& value) override;
  void setDouble(const std::string& key, double value) override;
  void setUint(const std::string& key, unsigned int value) override;
  void setInt(const std::string& key, int value) override;
  void setBool(const std::string& key, bool value) override;
  void setContainer(const std::string& key, const LogContainer* container) override;
  void setArray(const std::string& key, const LogArray* array) override;
  void setNull(const std::string& key) override;
  void erase(const std::string& key) override;
  void clear() override;
  std::size_t size() const override;
  bool empty() const override;

  Util::Json::Value& value() { return *mValue; }
  const Util::Json::Value& value() const { return *mValue; }

 private:
  static std::vector<std::string> parseKey(const std::string& key);
  // The value at key; throws for an empty or missing key.
  const Util::Json::Value& findObject(const std::string& key) const;
  Util::Json::Value& findObject(const std::string& key);
  // The value at key, or null when a segment is missing or not an object;
  // never throws (hasProperty, which runs for nearly every key a parser
  // writes or reads).
  const Util::Json::Value* lookup(const std::string& key) const;
  // The object in which the last segment (put in last) is to be set,
  // creating missing objects; null (logged) when that cannot be done.
  Util::Json::Object* findSetObject(const std::string& key, std::string& last);
  void set(const std::string& key, Util::Json::Value value);

  Util::Json::Value* mValue;
  bool mOwned;
};

class LogArrayJsonImpl final : public LogArray {
 public:
  LogArrayJsonImpl();
  explicit LogArrayJsonImpl(Util::Json::Array* array, bool owned = false);
  ~LogArrayJsonImpl();
  LogArrayJsonImpl(const LogArrayJsonImpl&) = delete;
  LogArrayJsonImpl& operator=(const LogArrayJsonImpl&) = delete;

  void push_back(const std::string& value, const std::string& name) override;
  void push_back(double value, const std::string& name) override;
  void push_back(unsigned int value, const std::string& name) override;
  void push_back(int value, const std::string& name) override;
  void push_back(bool value, const std::string& name) override;
  void push_back(const LogContainer* container, const std::string& name) override;
  void setValue(std::size_t index, const std::string& value) override;
  void setValue(std::size_t index, double value) override;
  void setValue(std::size_t index, unsigned int value) override;
  void setValue(std::size_t index, int value) override;
  void setValue(std::size_t index, bool value) override;
  void setValue(std::size_t index, const LogContainer* container) override;
  void insert(std::size_t index, const LogContainer* container, const std::string& name) override;
  void erase(std::size_t index) override;
  std::string getString(std::size_t index) const override;
  double getDouble(std::size_t index) const override;
  unsigned int getUint(std::size_t index) const override;
  int getInt(std::size_t index) const override;
  bool getBool(std::size_t index) const override;
  std::shared_ptr<LogContainer> getContainer(std::size_t index) override;
  void sortDouble(const std::string& name,
                  const std::function<double(const std::string&)>& fn) override;
  std::size_t size() const override;

  Util::Json::Array& array() { return *mArray; }
  const Util::Json::Array& array() const { return *mArray; }

 private:
  Util::Json::Value& at(std::size_t index) const;

  Util::Json::Array* mArray;
  bool mOwned;
};

// ---- Factories -------------------------------------------------------------

class LogContainerFactory {
 public:
  // A new owning container of the kind; empty for other values.
  static std::shared_ptr<LogContainer> create(LogContainer::ContainerType type);
  // A device record described by map, converted into a new owning
  // container of the kind (one key per row, numbers in internal units);
  // empty for other kinds. The record must hold every byte the map names.
  static std::shared_ptr<LogContainer> create(const Tessarine::Serialization::StructMap* map,
                                              const void* record, LogContainer::ContainerType type);
};

class LogArrayFactory {
 public:
  static std::shared_ptr<LogArray> create(LogContainer::ContainerType type);
};

// Appends what container holds to array, as push_back of the container
// does, but moved instead of copied: container is left empty. For parsers
// that build an element once and append it. Both must be of one kind
// (std::invalid_argument otherwise), and container must not be a view
// into array.
void appendMoved(LogArray& array, LogContainer& container, const std::string& name);

}  // namespace Holvine
