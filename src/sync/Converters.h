// Converters: the work of the full rules' "dateYear", "dateOnly" and
// "listOfLists" converters. The dates turn a date text into its year and
// back and cut the time off a date-time text. The list of lists moves a
// two-level list between the device form (items, each with a list of
// values, possibly below an inner node) and the service form (rows named
// like the list, each with values of that name, as the JSON adapter makes
// of an array of arrays):
//
//   <node key="A.B.Item" target="X.Rows" type="array" converter="listOfLists">
//     <keyList item="Inner.Value" type="uint8" .../>     value rule (forward)
//     <fieldMatch name="Id">                             optional: row -> item
//       <field index="0" value="5"/> ...
//
// Stateless; any thread.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

namespace Converters {

// The year of a date in year-month-day order (fields separated by ",",
// "-", ".", " " or "/", the month a number or an English name; only the
// first three fields count). Throws a standard exception for a text that
// is not such a date or a year outside the date library's range.
std::uint16_t dateToYear(const std::string& date);
// 1 January of the year as YYYY-MM-DD; "1900-01-01" for a year outside
// the date library's range.
std::string yearToDate(std::uint16_t year);
// The part before the first "T"; the text unchanged without one.
std::string dateOnly(const std::string& dateTime);

// Forward (reverse false): the items at sourcePath (rule "key") become the
// rows at targetPath (rule "target"); reverse: the rows at sourcePath (rule
// "target") fill the items at targetPath (rule "key"). Errors of the tree
// library inside are logged at ERROR with tag and both paths and end this
// rule, leaving what was written; a missing value of the value rule
// (NotFoundException) passes to the caller.
void listOfLists(boost::property_tree::ptree& target, const boost::property_tree::ptree& source,
                 const boost::property_tree::ptree& node, bool reverse,
                 const std::string& sourcePath, const std::string& targetPath,
                 const std::string& tag);

namespace Helpers {

// The first child of list named itemName whose identifying field (the
// node's "fieldMatch" name) holds the value that the fieldMatch's "field"
// of that index gives; null when none is named or none matches.
const boost::property_tree::ptree* getMatchingListNode(const boost::property_tree::ptree& node,
                                                       const boost::property_tree::ptree& list,
                                                       const std::string& itemName, int index);
boost::property_tree::ptree* getMatchingListNode(const boost::property_tree::ptree& node,
                                                 boost::property_tree::ptree& list,
                                                 const std::string& itemName, int index);

// One row: each child of inner named valueName, written through the
// node's keyList value rule, appended to row under leaf.
void buildList1D(boost::property_tree::ptree& row, const boost::property_tree::ptree& node,
                 const boost::property_tree::ptree& inner, const std::string& valueName,
                 const std::string& leaf);

// All rows: the target path is replaced by a node with one row (named by
// the path's last part) per item of list named itemName.
void buildList2D(boost::property_tree::ptree& target, const boost::property_tree::ptree& node,
                 const boost::property_tree::ptree& list, const std::string& itemName,
                 const std::string& innerPath, const std::string& valueName,
                 const std::string& targetPath);

}  // namespace Helpers

}  // namespace Converters
