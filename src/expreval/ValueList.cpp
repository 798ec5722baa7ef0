// Named variables and constants of the expression evaluator.
#include "expreval/ValueList.h"

#include "expreval/Exceptions.h"

namespace ExprEval {

namespace {
// Both decimals read back as the doubles nearest to e and pi.
constexpr double kE = 2.718281828459045;
constexpr double kPi = 3.141592653589793;
}  // namespace

ValueListItem::ValueListItem(const std::string& name, double def, bool constant)
    : mName(name), mConstant(constant), mValue(def), mExternal(nullptr), mDefault(def) {}

ValueListItem::ValueListItem(const std::string& name, double* external, double def, bool constant)
    : mName(name), mConstant(constant), mValue(0.0), mExternal(external), mDefault(def) {
  if (!external) throw NullPointerException("ValueListItem::ValueListItem");
  *external = def;
}

ValueList::ValueList() = default;
ValueList::~ValueList() { Clear(); }

// Linear search by exact, case-sensitive name.
ValueListItem* ValueList::find(const std::string& name) const {
  for (const auto& item : mValues)
    if (item->GetName() == name) return item.get();
  return nullptr;
}

void ValueList::Add(const std::string& name, double def, bool constant) {
  if (find(name)) throw AlreadyExistsException(name);
  // Each item is allocated on its own, so growth of the vector moves only the pointers and
  // addresses handed out by GetAddress stay valid.
  mValues.push_back(std::make_unique<ValueListItem>(name, def, constant));
}

void ValueList::AddAddress(const std::string& name, double* external, double def, bool constant) {
  if (find(name)) throw AlreadyExistsException(name);
  // Checked before the item is built, so the exception names this method.
  if (!external) throw NullPointerException("ValueList::AddAddress");
  mValues.push_back(std::make_unique<ValueListItem>(name, external, def, constant));
}

double* ValueList::GetAddress(const std::string& name) const {
  ValueListItem* item = find(name);
  return item ? item->GetAddress() : nullptr;
}

bool ValueList::IsConstant(const std::string& name) const {
  ValueListItem* item = find(name);
  return item && item->IsConstant();
}

void ValueList::Item(std::size_t index, std::string* name, double* value) const {
  // at() throws before either output is written.
  ValueListItem& item = *mValues.at(index);
  if (name) *name = item.GetName();
  if (value) *value = *item.GetAddress();
}

// A second call without Clear raises AlreadyExistsException, because the names are taken.
void ValueList::AddDefaultValues() {
  Add("E", kE, true);
  Add("PI", kPi, true);
}

void ValueList::Reset() {
  // Constants are included, and external storage is overwritten with the default too.
  for (auto& item : mValues) item->Reset();
}

// Frees the items' own doubles, so addresses to them dangle afterwards; external doubles are left
// as they are.
void ValueList::Clear() { mValues.clear(); }

}  // namespace ExprEval
