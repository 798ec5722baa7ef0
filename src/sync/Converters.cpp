// The date converters and the list-of-lists converter of the full rules.
#include "sync/Converters.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <stdexcept>

#include "core/Log.h"
#include "sync/TreePath.h"
#include "sync/TreeRules.h"

namespace Converters {

namespace pt = boost::property_tree;
using Tree = pt::ptree;

// Converts dates and nested lists between two property trees as rule nodes prescribe. The date
// helpers differ on bad input: reading a year throws a runtime_error, while writing one falls back
// to a fixed date. For lists of lists, listOfLists splits the paths and then either builds a
// matrix of rows from repeated items or spreads matrix rows over the items again. In both
// directions fieldMatch entries in the rule can tie a row number to an item by a field's value;
// without them, position decides.
std::uint16_t dateToYear(const std::string& date) {
  try {
    return static_cast<std::uint16_t>(boost::gregorian::from_string(date).year());
  } catch (const std::exception&) {
    throw std::runtime_error("not a year-month-day date");
  }
}

// 1985 becomes "1985-01-01"; a year outside the range of Boost's calendar, such as 0, gives the
// fallback and no exception.
std::string yearToDate(std::uint16_t year) {
  try {
    return boost::gregorian::to_iso_extended_string(boost::gregorian::date(year, 1, 1));
  } catch (const std::exception&) {
    return "1900-01-01";
  }
}

// "2020-05-01T10:00:00" becomes "2020-05-01". A text without a 'T' comes back whole, and nothing
// checks that it is a date.
std::string dateOnly(const std::string& dateTime) {
  const std::size_t t = dateTime.find('T');
  return t == std::string::npos ? dateTime : dateTime.substr(0, t);
}

namespace Helpers {

namespace {

// The identifying field name and, for that row, its value (see
// getMatchingListNode); empty texts when none.
std::pair<std::string, std::string> matchingField(const Tree& node, int index) {
  std::string name, value;
  for (const auto& [childName, match] : node) {
    if (childName != "fieldMatch") continue;
    name = match.get<std::string>("<xmlattr>.name", "");
    if (name.empty()) continue;
    for (const auto& [fieldName, field] : match) {
      if (fieldName != "field") continue;
      // A missing or unreadable index counts as -1 and so never matches a row number, as those
      // start at 0.
      if (field.get<int>("<xmlattr>.index", -1) == index) {
        value = field.get<std::string>("<xmlattr>.value", "");
        break;
      }
    }
  }
  return {name, value};
}

template <typename List>
auto matchingNode(const Tree& node, List& list, const std::string& itemName, int index)
    -> decltype(&list.begin()->second) {
  const auto [name, value] = matchingField(node, index);
  // An empty name or value means the rule has nothing for this row; stopping here keeps items that
  // lack the field, which read as empty, from matching.
  if (name.empty() || value.empty()) return nullptr;
  // The first item with the wanted value wins. The result points into the list itself, so changes
  // through it reach the tree.
  for (auto& [childName, child] : list)
    if (childName == itemName && child.template get<std::string>(name, "") == value) return &child;
  return nullptr;
}

}  // namespace

const Tree* getMatchingListNode(const Tree& node, const Tree& list, const std::string& itemName,
                                int index) {
  return matchingNode(node, list, itemName, index);
}

Tree* getMatchingListNode(const Tree& node, Tree& list, const std::string& itemName, int index) {
  return matchingNode(node, list, itemName, index);
}

// Appends to the row one value for each direct child of inner named valueName; other children are
// passed over, so a list without any leaves the row empty. A rule without keyList attributes
// throws a ptree_error, which listOfLists catches.
void buildList1D(Tree& row, const Tree& node, const Tree& inner, const std::string& valueName,
                 const std::string& leaf) {
  const Tree& rule = node.get_child("keyList").get_child("<xmlattr>");
  // One entry, refilled for each value.
  Tree one;
  // The reference stays tied to the one entry in the scratch tree, so changing its data is enough
  // to present the next value to setValue.
  Tree& entry = TreePath::force(one, valueName);
  for (const auto& [name, value] : inner) {
    if (name != valueName) continue;
    entry.data() = value.data();
    TreeRules::setValue(row, one, node, rule, valueName, leaf, false, true, "");
  }
}

void buildList2D(Tree& target, const Tree& node, const Tree& list, const std::string& itemName,
                 const std::string& innerPath, const std::string& valueName,
                 const std::string& targetPath) {
  Tree& result = TreePath::putChild(target, targetPath, Tree());
  // The last name of the target path names the list and also each row inside it, the nesting that
  // listOfListsReverse expects when reading back.
  const std::string leaf(TreePath::lastName(targetPath));
  auto addRow = [&](const Tree& inner) {
    Tree& row = result.push_back(Tree::value_type(leaf, Tree()))->second;
    buildList1D(row, node, inner, valueName, leaf);
  };
  // Without fieldMatch the rows follow the order of the items, and an item lacking the inner path
  // yields no row.
  if (node.find("fieldMatch") == node.not_found()) {
    for (const auto& [name, item] : list) {
      if (name != itemName) continue;
      if (innerPath.empty()) {
        addRow(item);
      } else if (const auto inner = item.get_child_optional(innerPath)) {
        addRow(*inner);
      }
    }
    return;
  }
  // Rows are asked for by number until one has no item, so the numbering must be without gaps:
  // with indexes 0 and 2 only row 0 is built. Here an item lacking the inner path throws and ends
  // the conversion.
  for (int row = 0;; ++row) {
    const Tree* item = getMatchingListNode(node, list, itemName, row);
    if (!item) break;
    addRow(innerPath.empty() ? *item : item->get_child(innerPath));
  }
}

}  // namespace Helpers

namespace {

void listOfListsReverse(Tree& target, const Tree& source, const Tree& node,
                        const std::string& sourcePath, const std::string& targetPath,
                        const std::string& innerPath, const std::string& valueName,
                        const std::string& type) {
  const auto [parentView, itemView] = TreePath::splitLast(targetPath);
  const std::string itemName(itemView);
  const std::string rowName(TreePath::lastName(sourcePath));
  Tree& items = TreePath::force(target, parentView);
  // Starts at the first existing item so that rows refill items in place. Once the cursor reaches
  // the end it stays there, even as items are appended, and each further row gets a new item.
  auto cursor = items.begin();
  while (cursor != items.end() && cursor->first != itemName) ++cursor;
  const bool matchByField = node.find("fieldMatch") != node.not_found();
  int rowNumber = 0;
  for (const auto& [name, row] : source.get_child(sourcePath)) {
    if (name != rowName) continue;
    Tree* item = matchByField ? Helpers::getMatchingListNode(node, items, itemName, rowNumber)
                              : (cursor != items.end() ? &cursor->second : nullptr);
    Tree* container;
    if (!item) {
      item = &items.push_back(Tree::value_type(itemName, Tree()))->second;
      container = innerPath.empty() ? item : &TreePath::putChild(*item, innerPath, Tree());
    } else {
      // An existing item keeps its other content; only the old values are removed, so converting
      // twice does not double them.
      container = innerPath.empty() ? item : &TreePath::force(*item, innerPath);
      container->erase(valueName);
    }
    // Writes the identifying field of this row into the item, so a newly created one can be found
    // by the same rule later. This comes before the values are added.
    for (const auto& [matchName, match] : node) {
      if (matchName != "fieldMatch") continue;
      const std::string field = match.get<std::string>("<xmlattr>.name", "");
      if (field.empty()) continue;
      for (const auto& [entryName, entry] : match) {
        if (entryName == "field" && entry.get<int>("<xmlattr>.index", -1) == rowNumber) {
          TreePath::put(*item, field, entry.get<std::string>("<xmlattr>.value", ""));
          break;
        }
      }
    }
    for (const auto& [valueKey, value] : row) {
      if (valueKey != rowName) continue;
      // Only the type "string" copies the text unchanged; otherwise it is parsed as a double and
      // formatted anew, and a text that is no number throws out of the loop.
      const std::string text =
          type == "string" ? value.data() : TreePath::numberText(value.get_value<double>());
      container->push_back(Tree::value_type(valueName, Tree(text)));
    }
    if (cursor != items.end()) ++cursor;
    // Counts only children named like the row, so other children do not shift the indexes used by
    // fieldMatch.
    ++rowNumber;
  }
}

}  // namespace

// A ptree_error, such as a missing path or an unreadable number, is logged and not passed on, and
// whatever was already written stays in the target. Exceptions of other types reach the caller.
void listOfLists(Tree& target, const Tree& source, const Tree& node, bool reverse,
                 const std::string& sourcePath, const std::string& targetPath,
                 const std::string& tag) {
  try {
    const Tree& keyList = node.get_child("keyList").get_child("<xmlattr>");
    const std::string item = keyList.get<std::string>("item", "");
    const std::string type = keyList.get<std::string>("type", "");
    // The item attribute holds the path inside one item: its last name is the value's name, the
    // rest leads to the list holding the values and may be empty.
    const auto [innerView, valueView] = TreePath::splitLast(item);
    const std::string innerPath(innerView), valueName(valueView);
    if (!reverse) {
      // Going forward the source path ends in the name of the repeated item; in reverse it is the
      // target path that is split this way.
      const auto [parentView, itemView] = TreePath::splitLast(sourcePath);
      Helpers::buildList2D(target, node, source.get_child(std::string(parentView)),
                           std::string(itemView), innerPath, valueName, targetPath);
    } else {
      listOfListsReverse(target, source, node, sourcePath, targetPath, innerPath, valueName, type);
    }
  } catch (const pt::ptree_error& error) {
    if (!reverse)
      HLOG_ERROR("[%s] TreeAdapter: listOfLists conversion (%s -> %s) failed with exception: %s",
                 tag.c_str(), sourcePath.c_str(), targetPath.c_str(), error.what());
    else
      HLOG_ERROR("[%s] TreeAdapter: listOfLists conversion (%s <- %s) failed with exception: %s",
                 tag.c_str(), targetPath.c_str(), sourcePath.c_str(), error.what());
  }
}

}  // namespace Converters
