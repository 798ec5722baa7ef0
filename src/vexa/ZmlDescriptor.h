// The descriptor set of one device: every message definition by id and by
// path, filled from the descriptor chunks of messages (outside input) and
// kept across messages. Shared by reference count between a ZmlParser and
// the decoders and encoders it makes, which hold weak references.
//
// Thread safety: one mutex of the set guards its tables for each access
// (parsing takes it per table access, not while a line is interpreted).
// The definitions handed out are used without the lock; they stay valid
// until clear, a redefinition of the same id or the end of the set.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexa/MessageFormat.h"
#include "vexa/PathDescriptor.h"

namespace BZML {

class ZmlDescriptor {
 public:
  // The node name of text that stands among an element's children.
  static const std::string ZML_EXPLICIT_TAG;

  ZmlDescriptor();
  ~ZmlDescriptor();
  ZmlDescriptor(const ZmlDescriptor&) = delete;
  ZmlDescriptor& operator=(const ZmlDescriptor&) = delete;

  // Raises the version (the message's version digits as a big-endian
  // number) to the argument when that is higher; never lowers it.
  void setVersion(std::uint32_t version);
  std::uint32_t getVersion() const;

  // Parses one definition: a little-endian 16-bit id, then the text lines.
  // A definition of an id that exists replaces the old one. False when the
  // definition was dropped (no id, a second '+', an undefined '&' element
  // id, a recursive array). Raises VexaException for a line that does not
  // start with '<' and for an unterminated last line; the definitions
  // parsed before stay, the one being parsed is dropped.
  bool parseDescriptor(const std::uint8_t* data, std::size_t size);

  const PathDescriptor* getDescriptor(std::uint16_t id) const;
  // The definitions of the ids (null for undefined ones), in one look-up.
  void getDescriptors(const std::vector<std::uint16_t>& ids,
                      std::vector<const PathDescriptor*>& definitions) const;
  // The first definition registered under the path, or null.
  const PathDescriptor* getDescriptor(const std::string& path) const;
  // The definitions registered under the path, in registration order.
  std::vector<const PathDescriptor*> getDescriptors(const std::string& path) const;
  // Every definition, in id order.
  std::vector<const PathDescriptor*> getDescriptors() const;
  // The one-line form of every definition, in id order (diagnostics).
  std::vector<std::string> getRawPathDescriptors() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Changes whenever a definition is entered or removed (also by clear and
  // copy), so a reader may keep what it looked up while it stays the same.
  // Read without the lock.
  std::uint64_t generation() const { return mGeneration.load(std::memory_order_acquire); }

  // Array model flags: kArraysNone below "0112"; for "0112" kArraysMarkers
  // when an array opener is defined, else kArraysNone; from "0113" on
  // kArraysCounted, with kArraysMarkers added when an opener is defined.
  std::uint8_t arraySupport() const;

  // The first definition in id order of kind array opener, separator,
  // closer and alias closer, or null.
  const PathDescriptor* getArrayOpener() const;
  const PathDescriptor* getArraySeparator() const;
  const PathDescriptor* getArrayCloser() const;
  const PathDescriptor* getAliasCloser() const;

  // The format of a format name; false for names not in the table.
  bool findFormat(const std::string& name, std::uint32_t& format) const;
  // The tag of a line tag text; false for texts not in the table.
  bool findTag(const std::string& text, std::uint32_t& tag) const;

  // Removes every definition; the version stays.
  void clear();
  // Makes this set an independent copy of the other.
  void copy(const ZmlDescriptor& other);

 private:
  class Definition;
  friend class Definition;

  using Owned = std::unique_ptr<PathDescriptor>;

  // Table operations; each takes the lock for its own duration.
  void removeDefinition(std::uint16_t id);
  void enterDefinition(Owned definition);
  // Queues the definition for listing under its path (see mQueuedPaths).
  void indexPath(PathDescriptor& definition);
  // Lists what is queued when the definition is queued, before its path
  // changes.
  void settlePath(PathDescriptor& definition);
  void unindexPaths(PathDescriptor& definition);
  std::shared_ptr<DefinitionSlot> slotFor(std::uint16_t id);
  const PathDescriptor* firstOfKind(std::uint32_t kind) const;
  bool findIn(const std::map<std::string, std::uint32_t>& table, const std::string& key,
              std::uint32_t& code) const;
  // Counted arrays registered under the path (for the recursion test).
  std::vector<const PathDescriptor*> countedArraysUnder(const std::string& path) const;

  // With the lock held.
  void unindexLocked(PathDescriptor& definition);
  // Lists every queued definition under its path, in queue order.
  void listQueuedLocked() const;
  void noteOpenersLocked();
  void clearLocked();

  // Read without the lock; written with it.
  std::atomic<std::uint32_t> mVersion{0};
  // An array opener is defined (kept with mIdsByKind; read without the lock).
  std::atomic<bool> mHasOpener{false};
  mutable std::mutex mMutex;
  std::atomic<std::uint64_t> mGeneration{0};
  std::map<std::string, std::uint32_t> mTags;
  std::map<std::string, std::uint32_t> mFormats;
  // The definitions by id (null where none), and how many there are.
  std::vector<Owned> mById;
  std::size_t mCount = 0;
  // Per path, the definitions listed under it by registration number.
  // Decoding never looks definitions up by path, so a definition is only
  // queued with its number when its path is read (mQueuedPaths, null where
  // one was taken out again), and the queue is listed at the first look-up
  // by path (or copy): a message of many definitions costs no look-up and
  // no listing for each. Mutable as the look-ups list the queue.
  mutable std::unordered_map<std::string, std::map<std::uint64_t, PathDescriptor*>> mByPath;
  mutable std::vector<std::pair<PathDescriptor*, std::uint64_t>> mQueuedPaths;
  mutable std::size_t mQueuedDropped = 0;
  // The listing last taken out, for the next one put in.
  mutable std::map<std::uint64_t, PathDescriptor*>::node_type mSpareListing;
  std::uint64_t mNextListing;
  // Ids of the definitions of the marker kinds (tracksKind), for their
  // look-ups.
  static bool tracksKind(std::uint32_t kind) {
    return kind == KindArrayOpener || kind == KindArraySeparator || kind == KindArrayCloser ||
           kind == KindAliasCloser;
  }
  std::array<std::set<std::uint16_t>, kKindCount> mIdsByKind;
  // The current definition of every id named by a reference line (made
  // when a reference first names the id).
  std::map<std::uint16_t, std::shared_ptr<DefinitionSlot>> mSlots;
};

}  // namespace BZML
