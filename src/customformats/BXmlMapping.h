// The two fixed name tables of BXml, the tagged binary tree in which the
// first GPS watch family keeps its sport-mode configuration: element names
// to 16-bit tags (BXmlTagMapping, 26 pairs) and value names to 16-bit value
// ids (BXmlIdMapping, 95 pairs). Both directions are unique; of two rows
// sharing a name or an id the first one stays. Built once per conversion,
// never changed afterwards; read-only use from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>

namespace Tessarine::Quarnel {

class BXmlMapping {
 public:
  struct Row {
    const char* name;
    int id;
  };

  // Lookups by exact name (case-sensitive) and by id: whether the key is
  // present and, when it is, its partner through the out-argument (left
  // alone otherwise).
  bool findId(const std::string& name, int& id) const;
  bool findName(int id, std::string& name) const;
  bool hasName(const std::string& name) const { return mByName.count(name) != 0; }
  bool hasId(int id) const { return mById.count(id) != 0; }

  // The forms that must succeed: std::out_of_range for an absent key.
  int idOf(const std::string& name) const;
  const std::string& nameOf(int id) const;

  // The number of pairs entered.
  std::size_t size() const { return mByName.size(); }

 protected:
  // Enters the rows in order, skipping a row whose name or id is taken.
  explicit BXmlMapping(std::span<const Row> rows);

 private:
  std::unordered_map<std::string, int> mByName;
  std::unordered_map<int, std::string> mById;
};

// Element name to tag.
class BXmlTagMapping : public BXmlMapping {
 public:
  BXmlTagMapping();
};

// Value name (mode types "MT_", field types "FT_", display templates
// "PID_RUNNER_GPS_TEMPLATE_") to value id. Three rows repeat an id held
// already ("FT_TIME" 1, "FT_TIME_SEC" 2, "PID_RUNNER_GPS_TEMPLATE_NONE"
// 65534) and are not entered.
class BXmlIdMapping : public BXmlMapping {
 public:
  BXmlIdMapping();
};

}  // namespace Tessarine::Quarnel
