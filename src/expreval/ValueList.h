// Named variables and constants of the expression evaluator. Parsed trees
// keep raw addresses of the items' storage, so a list must outlive every
// tree parsed against it and items are never removed while such a tree
// exists. Not thread safe: one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ExprEval {

// One named value. Its storage is either its own double or, when given, an
// external double the application owns.
class ValueListItem {
 public:
  ValueListItem(const std::string& name, double def, bool constant);
  // Writes def into *external and uses it as storage; a null pointer raises
  // NullPointerException "ValueListItem::ValueListItem".
  ValueListItem(const std::string& name, double* external, double def, bool constant);

  const std::string& GetName() const { return mName; }
  bool IsConstant() const { return mConstant; }
  double* GetAddress() { return mExternal ? mExternal : &mValue; }
  void Reset() { *GetAddress() = mDefault; }

 private:
  std::string mName;
  bool mConstant;
  double mValue;
  double* mExternal;
  double mDefault;
};

class ValueList {
 public:
  ValueList();
  ~ValueList();
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;

  // Appends a value; a name already present raises AlreadyExistsException
  // with the name and leaves the list unchanged.
  void Add(const std::string& name, double def = 0.0, bool constant = false);
  // As Add, with external storage; a null pointer raises
  // NullPointerException "ValueList::AddAddress" (after the name check).
  void AddAddress(const std::string& name, double* external, double def = 0.0,
                  bool constant = false);

  // The storage of the first item of that name, or null.
  double* GetAddress(const std::string& name) const;
  // True when an item of that name exists and is constant.
  bool IsConstant(const std::string& name) const;

  std::size_t Count() const { return mValues.size(); }
  // Name and current value of the item at index (null outputs are skipped);
  // an index not below Count() raises std::out_of_range.
  void Item(std::size_t index, std::string* name = nullptr, double* value = nullptr) const;

  // Adds the constants "E" and "PI", in that order.
  void AddDefaultValues();
  // Every item gets its default value back.
  void Reset();
  // Destroys every item.
  void Clear();

 private:
  ValueListItem* find(const std::string& name) const;

  std::vector<std::unique_ptr<ValueListItem>> mValues;
};

}  // namespace ExprEval
