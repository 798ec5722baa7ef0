// The shared part of the message encoders.
#include "vexa/EncoderBase.h"

#include <algorithm>

#include "vexa/MessageFormat.h"
#include "vexa/ZmlDescriptor.h"

namespace BZML {

EncoderBase::EncoderBase(std::weak_ptr<ZmlDescriptor> descriptor)
    : mDescriptor(std::move(descriptor)) {
  handleDescriptors();
}

EncoderBase::~EncoderBase() = default;

void EncoderBase::handleDescriptors() {
  mGroupsOfMember.clear();
  mArrayLeaves.clear();
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (!set) return;
  const std::vector<const PathDescriptor*> all = set->getDescriptors();
  for (const PathDescriptor* group : all) {
    if (group->kind != KindGroup) continue;
    for (std::uint16_t member : group->groupIds) {
      std::vector<std::uint16_t>& groups = mGroupsOfMember[member];
      if (std::find(groups.begin(), groups.end(), group->id) == groups.end())
        groups.push_back(group->id);
    }
  }
  for (const PathDescriptor* d : all) {
    if (!d->hasPlus || mGroupsOfMember.count(d->id) != 0 || d->kind == KindAliasOpener ||
        d->kind == KindAliasCloser)
      continue;
    const std::size_t dot = d->path.rfind('.');
    const std::string container = dot == std::string::npos ? "" : d->path.substr(0, dot);
    const std::string element = dot == std::string::npos ? d->path : d->path.substr(dot + 1);
    mArrayLeaves.emplace(container, element);
  }
}

void EncoderBase::init(std::uint64_t limit) {
  mBuilder.reset();
  mBuilder.setLimit(limit);
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  const std::uint8_t flags = set ? set->arraySupport() : kArraysNone;
  std::uint32_t version = kVersion0102;
  if (flags & kArraysCounted)
    version = kVersion0113;
  else if (flags & kArraysMarkers)
    version = kVersion0112;
  mBuilder.addMsgHeader(kMessageMagic, version);
}

std::string EncoderBase::pathFromDescriptor(const std::string& path) const {
  std::shared_ptr<ZmlDescriptor> set = mDescriptor.lock();
  if (!set) return path;
  const std::vector<const PathDescriptor*> registered = set->getDescriptors(path);
  for (const PathDescriptor* d : registered)
    if (d->kind == KindAliasOpener) return d->aliasName;
  if (!registered.empty()) return registered.front()->path;
  return path;
}

}  // namespace BZML
