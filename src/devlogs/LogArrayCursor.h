// Walks of the container elements of one log array by index, for the
// passes over a log's samples that look at every element in turn and may
// remove some. A tree array cannot be indexed in constant time (its
// children are a list), so the cursor keeps its place in the list: going
// to a neighbouring index, or removing the element at the place, costs
// the same as one step. JSON arrays are indexed directly. Private to
// src/devlogs.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "devlogs/LogContainer.h"

namespace Logging {

class LogArrayCursor {
 public:
  // Over array (not null; the cursor holds it). While the cursor is used,
  // elements are removed only through erase of the cursor.
  explicit LogArrayCursor(std::shared_ptr<Holvine::LogArray> array)
      : mArray(std::move(array)), mTree(dynamic_cast<Holvine::LogArrayPtreeImpl*>(mArray.get())) {}

  std::size_t size() const { return mArray->size(); }

  // A view of the element at index; std::out_of_range when index is not
  // below the size.
  std::shared_ptr<Holvine::LogContainer> at(std::size_t index) {
    if (!mTree) return mArray->getContainer(index);
    return std::make_shared<Holvine::LogContainerPtreeImpl>(&place(index)->second);
  }

  // Whether the element at index has key (one step, no "."), as its
  // view's hasProperty says, without making the view; std::out_of_range
  // when index is not below the size.
  bool has(std::size_t index, const std::string& key) {
    if (!mTree) return mArray->getContainer(index)->hasProperty(key);
    const boost::property_tree::ptree& element = place(index)->second;
    return element.find(key) != element.not_found();
  }

  // Removes the element at index; std::out_of_range when there is none.
  void erase(std::size_t index) {
    if (!mTree) {
      mArray->erase(index);
      return;
    }
    const auto next = mTree->tree().erase(place(index));
    // The element after the removed one now has its index.
    mPlaced = next != mTree->tree().end();
    mNode = next;
  }

 private:
  using Node = boost::property_tree::ptree::iterator;

  Node place(std::size_t index) {
    auto& tree = mTree->tree();
    const std::size_t n = tree.size();
    if (index >= n) throw std::out_of_range("log array index out of range");
    // From wherever is nearest: the current place, the front or the back.
    const std::size_t fromBack = n - index;
    std::size_t fromHere = n;
    if (mPlaced) fromHere = mIndex > index ? mIndex - index : index - mIndex;
    if (fromHere <= index && fromHere <= fromBack) {
      std::advance(mNode, static_cast<std::ptrdiff_t>(index) - static_cast<std::ptrdiff_t>(mIndex));
    } else if (index <= fromBack) {
      mNode = std::next(tree.begin(), static_cast<std::ptrdiff_t>(index));
    } else {
      mNode = std::prev(tree.end(), static_cast<std::ptrdiff_t>(fromBack));
    }
    mIndex = index;
    mPlaced = true;
    return mNode;
  }

  std::shared_ptr<Holvine::LogArray> mArray;
  Holvine::LogArrayPtreeImpl* mTree;  // null for JSON arrays
  Node mNode{};
  std::size_t mIndex = 0;
  bool mPlaced = false;
};

}  // namespace Logging
