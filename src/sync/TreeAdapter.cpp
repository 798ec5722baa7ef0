// The tree adapter's fields. Its conversions come with the rule
// interpreter.
#include "sync/TreeAdapter.h"

TreeAdapter::TreeAdapter(std::string name, boost::property_tree::ptree element, std::string format)
    : mName(std::move(name)), mFormat(std::move(format)), mRuleTree(std::move(element)) {}

TreeAdapter::~TreeAdapter() = default;
