// The array containers of a descriptor set's '+' marks, aliases applied.
#include "vexa/ArrayPaths.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "vexa/MessageFormat.h"
#include "vexa/PathDescriptor.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

namespace {

// Alias applications allowed in one findArrays run, and aliases applied
// one after the other on one path.
constexpr std::size_t kAliasPassBudget = 1 << 14;
constexpr std::size_t kAliasChainLimit = 64;

const char* const kMoveTagsPath = "Settings.CustomModes.CustomMode.MoveTags";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The first path component after "container." shared by every path under
// the container; none when they differ or there are none.
class ChildNames {
 public:
  explicit ChildNames(std::vector<std::string> paths) : mPaths(std::move(paths)) {
    std::sort(mPaths.begin(), mPaths.end());
  }

  const std::optional<std::string>& onlyChild(const std::string& container) {
    auto known = mOnlyChild.find(container);
    if (known != mOnlyChild.end()) return known->second;
    const std::string prefix = container + ".";
    std::optional<std::string> child;
    bool first = true;
    for (auto it = std::lower_bound(mPaths.begin(), mPaths.end(), prefix);
         it != mPaths.end() && startsWith(*it, prefix); ++it) {
      const std::size_t end = it->find('.', prefix.size());
      const std::string name = it->substr(
          prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
      if (first) {
        child = name;
        first = false;
      } else if (name != *child) {
        child.reset();
        break;
      }
    }
    return mOnlyChild.emplace(container, child).first->second;
  }

 private:
  std::vector<std::string> mPaths;
  std::map<std::string, std::optional<std::string>> mOnlyChild;
};

// Enters the array paths that aliases of the path stand for. An alias is
// applied at most once along one chain, and the whole run is budgeted, so
// aliases that lead back into each other end.
class AliasPass {
 public:
  AliasPass(const std::vector<const PathDescriptor*>& all, std::map<std::string, std::string>& map)
      : mMap(map) {
    for (const PathDescriptor* d : all)
      if (d->kind == KindAliasOpener && !d->aliasName.empty()) mAliases.push_back(d);
  }

  void run(std::uint16_t skip, const std::string& path, const std::string& suffix,
           const std::string& value) {
    const std::string dotted = path + ".";
    for (const PathDescriptor* alias : mAliases) {
      if (alias->id == skip || mChain.count(alias->id) != 0) continue;
      if (mChain.size() >= kAliasChainLimit) return;
      if (!startsWith(dotted, alias->aliasName + ".")) continue;
      if (mBudget == 0) {
        if (!mLogged) HLOG_ERROR("ZmlParser::findArrays: too many alias paths, some are left out");
        mLogged = true;
        return;
      }
      --mBudget;
      const std::string newPath = alias->path + path.substr(alias->aliasName.size());
      mMap[suffix.empty() ? newPath : newPath + "." + suffix] = value;
      mChain.insert(alias->id);
      run(alias->id, newPath, suffix, value);
      mChain.erase(alias->id);
    }
  }

 private:
  std::map<std::string, std::string>& mMap;
  std::vector<const PathDescriptor*> mAliases;
  std::set<std::uint16_t> mChain;
  std::size_t mBudget = kAliasPassBudget;
  bool mLogged = false;
};

}  // namespace

void findArrays(std::weak_ptr<ZmlDescriptor> descriptor,
                std::map<std::string, std::string>& arrays) {
  std::map<std::string, std::string> result;
  std::shared_ptr<ZmlDescriptor> set = descriptor.lock();
  if (set) {
    const std::vector<const PathDescriptor*> all = set->getDescriptors();
    const std::uint32_t version = set->getVersion();
    const bool old = version != 0 && version <= kVersion0102;

    std::vector<std::string> plainPaths;
    for (const PathDescriptor* d : all)
      if (d->aliasName.empty()) plainPaths.push_back(d->path);
    ChildNames children(std::move(plainPaths));
    AliasPass aliases(all, result);

    for (const PathDescriptor* d : all) {
      if (!d->hasPlus || (old && d->path == kMoveTagsPath)) continue;
      const std::size_t mark = d->plusPosition < d->path.size() ? d->plusPosition : d->path.size();
      const std::string container = d->path.substr(0, mark);
      const std::string rest =
          mark == 0 ? d->path : d->path.substr(std::min(mark + 1, d->path.size()));
      const std::size_t dot = rest.find('.');
      const std::string element = rest.substr(0, dot);
      if (mark == 0) {
        result[dot == std::string::npos ? std::string() : element] = "";
        continue;
      }
      const std::string arrayPath = container + "." + element;
      const std::optional<std::string>& only = children.onlyChild(container);
      if (only && *only == element) {
        result[container] = element;
        aliases.run(d->id, container, "", element);
      } else {
        result[arrayPath] = "";
        aliases.run(d->id, container, element, "");
      }
    }
  }
  arrays.swap(result);
}

}  // namespace BZML
