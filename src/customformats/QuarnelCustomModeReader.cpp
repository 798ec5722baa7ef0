// The custom-mode converter, watch to host: an exercise-mode image read
// back into "custom_modes" (settings, displays, rules) and "sport_modes".
// Every read is checked; a malformed image or value gives false and the
// host tree keeps only the modes read whole.
#include <charconv>
#include <exception>
#include <optional>

#include "core/Log.h"
#include "customformats/FieldText.h"
#include "customformats/QuarnelCustomModeConverter.h"
#include "devicebase/NspEndDevice.h"
#include "devicebase/SorvelFeatures.h"

namespace Tessarine::Quarnel {

namespace {

using ptree = boost::property_tree::ptree;

// "VALUE" of a DATA element as an unsigned number of at most max.
std::optional<std::uint64_t> valueOf(const ptree& data, std::uint64_t max) {
  // A missing "VALUE" and a text that hostUnsigned yields no number for look the same to callers:
  // both give an empty optional, and the caller chooses the fallback.
  const auto value = data.get_child_optional("VALUE");
  if (!value) return std::nullopt;
  return Detail::hostUnsigned(value->data(), max);
}

// The number is rendered again from its parsed value, so the host gets plain decimal text rather
// than the image's own text. The fallback stands in for a missing or unreadable value:
// u16Text(data, 255) then gives "255".
std::string u16Text(const ptree& data, std::uint64_t fallback) {
  return std::to_string(valueOf(data, 0xFFFF).value_or(fallback));
}

// Whether any child of the DATA element has exactly the text.
bool matches(const ptree& data, const char* name) {
  // The texts of the children are compared, not their keys. A DATA element has a child with the
  // key "TYPE" whose text is a data type such as "uint16"; it is the "NAME" child with the text
  // "TYPE" that makes the element match.
  for (const auto& child : data)
    if (child.second.data() == name) return true;
  return false;
}

// Missing or unreadable values become 0, so a caller that must tell 0 from absent has to use
// valueOf. The limit of 0xFFFF passed on is what lets the cast keep the whole value.
std::uint16_t value16(const ptree& data) {
  return static_cast<std::uint16_t>(valueOf(data, 0xFFFF).value_or(0));
}

}  // namespace

// Decodes the image into a work tree, then reads the custom modes and after them the sport modes
// from it. A step that fails ends the read, but modes already added to host stay there.
bool QuarnelCustomModeConverter::convertDeviceToTree(const std::uint8_t* image, ptree& host) {
  HLOG_DEBUG("QuarnelCustomModeConverter::convertDeviceToTree start.");
  try {
    const BXmlTagMapping tags;
    const BXmlIdMapping ids;
    const BXmlConverter converter(tags, ids);
    // Without a device the UTF-8 decision is taken for an empty model and version "0.0.0". The
    // result is kept in mUtf8 because the sport modes choose their name element by it later.
    const std::string model = mpDevice ? mpDevice->getModel() : "";
    const std::string version = mpDevice ? mpDevice->getInfo().swVersion.toString() : "0.0.0";
    mUtf8 = SorvelFeatures::supportsUtf8Encoding(model, version);
    // The record layout follows this device's options, so the decoder must be given the same
    // fields the encoder would write for it. The list is only good until settingsFields is called
    // again, hence it is fetched right before decoding.
    const std::vector<BXmlConverter::SettingsField> fields = settingsFields();
    ptree work;
    // A result of 0 is the decoder's failure sign.
    if (converter.convertBinaryToTree(image, work, kImageSize, mUtf8, fields) == 0) {
      HLOG_ERROR("BXmlConverter::convertBinaryToTree failed");
      return false;
    }
    // This has to run before the sport modes: it fills mReverseMap, through which they turn a mode
    // index into a host id.
    if (!convertDeviceCustomModeToTree(work, host)) {
      HLOG_ERROR("QuarnelCustomModeConverter::convertDeviceCustomModeToTree failed");
      return false;
    }
    if (!convertDeviceSportModeToTree(work, host)) {
      HLOG_ERROR("QuarnelCustomModeConverter::convertDeviceSportModeToTree failed");
      return false;
    }
    return true;
  } catch (const std::exception& error) {
    // Errors thrown by the decoder or the tree library end here as a plain false, so the host
    // application sees one kind of failure.
    HLOG_ERROR("QuarnelCustomModeConverter::convertDeviceToTree: %s", error.what());
    return false;
  }
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeToTree(const ptree& device, ptree& host) {
  const auto modes = device.get_child_optional("DEVICE_CUSTOM.EXERCISE_MODES");
  if (!modes) return false;
  // Ids left from an earlier image would let a sport mode resolve to a mode that this image does
  // not have.
  mReverseMap.clear();
  // The position among the mode elements is the index the sport modes
  // name, whether or not a mode carries a settings block.
  std::uint16_t position = 0;
  for (const auto& [key, mode] : *modes) {
    // Other elements are skipped without advancing position, so they do not shift the indexes of
    // the modes after them.
    if (key != "EXERCISE_MODES_MODE") continue;
    // The mode is collected apart from host and added at the end of the loop body; a false return
    // in between leaves no partial mode behind.
    ptree hostMode;
    bool hasRules = false;
    for (const auto& [itemKey, item] : mode) {
      // Either text form: a watch's image stays readable after a firmware
      // change of the UTF-8 decision (the decoder took the name width
      // from the tag).
      if (itemKey == "EXERCISE_MODES_SETTING_NAME_LEN64" || itemKey == "EXERCISE_MODES_SETTING") {
        convertDeviceCustomModeSettingToTree(item, hostMode, position);
      } else if (itemKey == "EXERCISE_MODES_DISPLAYS") {
        // One display that cannot be read rejects the image, whereas a display that is merely
        // unknown to the host is dropped inside the call.
        if (!convertDeviceCustomModeDisplaysToTree(item, hostMode)) return false;
      } else if (itemKey == "EXERCISE_MODES_RULES") {
        convertDeviceCustomModeRulesToTree(item, hostMode);
        hasRules = true;
      }
    }
    // The mode gets an empty "rulelist" because convertTreeToDevice throws for a mode without that
    // element on a watch with rule configuration.
    if (!hasRules) Detail::addLeaf(hostMode, "rulelist", std::string());
    Detail::adoptAt(host, "custom_modes.custom_mode", hostMode);
    // With three modes of which the second has no settings block, mReverseMap holds positions 0
    // and 2. A sport mode naming index 1 then finds no id and fails the read.
    ++position;
  }
  return true;
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeSettingToTree(const ptree& setting,
                                                                      ptree& mode,
                                                                      std::uint16_t position) {
  // The options decide which fields are taken over and how some are understood. A field whose
  // option is off is ignored even when the record contains it.
  const bool usehrlimits = hasOption("custommodeconfig.usehrlimits");
  const bool autostartOption = hasOption("custommodeconfig.autostart");
  const bool autopauseOption = hasOption("custommodeconfig.autopause");
  const bool intervaltimer = hasOption("custommodeconfig.intervaltimer");
  const bool autoscrolling = hasOption("custommodeconfig.autoscrolling");
  const bool displaymode = hasOption("custommodeconfig.displaymode");
  const bool navigation = hasOption("custommodeconfig.navigationselection");

  // Single values go straight into plain, while values that the host nests are gathered in a tree
  // per group and attached after the loop. The members of a group may therefore be scattered over
  // the record.
  ptree plain;
  ptree usehw;
  ptree autolap;
  ptree hrlimits;
  ptree intervals;
  ptree display;
  ptree autopause;
  // The two halves of the mode id come as separate DATA elements, so they are held until the loop
  // is done and may arrive in either order.
  std::optional<std::uint16_t> low;
  std::optional<std::uint16_t> high;
  std::uint16_t intervalType = 0;
  int intervalNumber = 1;
  for (const auto& [key, data] : setting) {
    if (key != "DATA") continue;
    const std::string name = data.get<std::string>("NAME", "");
    if (name == "EXERCISENAME") {
      const auto text = data.get_child_optional("VALUE");
      // "Default" replaces an absent VALUE only; a name that is present but empty stays empty.
      Detail::addLeaf(plain, "name", text ? text->data() : std::string("Default"));
    } else if (name == "ACTIVITYID") {
      Detail::addLeaf(plain, "activityid", u16Text(data, 0));
    } else if (name == "CMIDLOW") {
      low = value16(data);
    } else if (name == "CMIDHIGH") {
      high = value16(data);
    } else if (name == "USEHW") {
      // One bit mask holds the sensors, and each listed flag is written as "1" or "0". A mask of
      // 0x0105 has the bits 0x0001, 0x0004 and 0x0100, so hrbelt, accelerometer and footpod become
      // "1" and the rest "0".
      const std::uint16_t mask = value16(data);
      static constexpr std::pair<const char*, std::uint16_t> kBits[] = {
          {"hrbelt", 0x0001},     {"accelerometer", 0x0004}, {"powerpod", 0x0040},
          {"cadencepod", 0x0080}, {"footpod", 0x0100},       {"bikepod1", 0x0800},
          {"bikepod2", 0x1000},   {"bikepod3", 0x2000},
      };
      for (const auto& [flag, bit] : kBits) usehw.put(flag, (mask & bit) ? "1" : "0");
      // 0xFFFD is the mask without bit 0x0002, so "pods" is written only when that bit comes with
      // at least one other: 0x0003 gives "pods" = "0", while 0x0002 or 0x0001 alone writes no
      // "pods".
      if ((mask & 0x0002) && (mask & 0xFFFD)) usehw.put("pods", "0");
    } else if (name == "ALTIBAROMODE") {
      Detail::addLeaf(plain, "altibaromode", u16Text(data, 2));
    } else if (name == "GPSPOWERMODE") {
      Detail::addLeaf(plain, "gpsinterval", u16Text(data, 1));
    } else if (name == "RECORDINGINTERVAL") {
      Detail::addLeaf(plain, "recordinginterval", u16Text(data, 1));
    } else if (name == "AUTOLAP") {
      // A distance of 0 means that autolap is off. The host still gets a distance, 1000, next to
      // "use" = "0"; a watch value of 400 gives "400" and "1".
      const std::uint16_t distance = value16(data);
      autolap.put("distance", distance != 0 ? std::to_string(distance) : "1000");
      autolap.put("use", distance != 0 ? "1" : "0");
    } else if (name == "HRHIGH") {
      hrlimits.put("high", u16Text(data, 255));
    } else if (name == "HRLOW") {
      hrlimits.put("low", u16Text(data, 255));
    } else if (name == "HRLIMITSUSE" && usehrlimits) {
      hrlimits.put("use", u16Text(data, 255));
    } else if (name == "AUTOSTART" && autostartOption && !intervaltimer) {
      // A missing VALUE, or a text that hostBool does not recognise, counts as off.
      const auto text = data.get_child_optional("VALUE");
      const bool on = text && Detail::hostBool(std::string_view(text->data())).value_or(false);
      ptree autostart;
      autostart.put("use", on ? "true" : "false");
      Detail::adopt(plain, "autostart", autostart);
    } else if (name == "AUTOPAUSE" && intervaltimer) {
      // AUTOPAUSE has two meanings. With the interval timer option it is a speed in hundredths,
      // and this branch comes first, so it wins even if the autopause option is set too. A value
      // of 250 gives 2.5.
      const auto hundredths = valueOf(data, 0xFFFF);
      const float speed = hundredths ? static_cast<float>(*hundredths / 100.0) : 0.0f;
      char text[32];
      // to_chars ignores the locale and writes the shortest text that reads back as the same
      // float: 35 becomes "0.35". Formatting the value as a double after the float cast would
      // bring in extra digits.
      const auto end = std::to_chars(text, text + sizeof text, speed).ptr;
      autopause.put("speed", std::string(text, end));
    } else if (name == "AUTOPAUSE" && autopauseOption) {
      // Without the interval timer option the same field is a whole number of minutes.
      autopause.put("minutes", u16Text(data, 0));
    } else if (name == "AUTOSCROLLING" && autoscrolling && intervaltimer) {
      Detail::addLeaf(plain, "autoscrolling", u16Text(data, 0));
    } else if (name == "INT_TIMER_FLAGS" && intervaltimer) {
      intervals.put("use", u16Text(data, 0));
    } else if (name == "INT_TIMER_COUNT" && intervaltimer) {
      intervals.put("repetitions", u16Text(data, 0));
    } else if (name == "INT_TIMER_1_TYPE" && intervaltimer) {
      // The type is remembered for the length that follows it, so INT_TIMER_1_TYPE must precede
      // its INT_TIMER_1_LEN in the record.
      intervalType = value16(data);
    } else if (name == "INT_TIMER_1_LEN" && intervaltimer) {
      // Lengths may use 32 bits, unlike the other numbers here. Type 1 with length 60 followed by
      // type 0 with length 400 gives "interval1" with time 60 and "interval2" with distance 400.
      const auto length = valueOf(data, 0xFFFFFFFFu).value_or(0);
      if (length != 0) {
        ptree interval;
        interval.put(intervalType != 0 ? "time" : "distance", std::to_string(length));
        Detail::adopt(intervals, "interval" + std::to_string(intervalNumber), interval);
      }
      // The number advances for a zero length as well, so an unused first interval leaves a gap
      // and the second one is still called "interval2".
      ++intervalNumber;
    } else if (name == "BACKLIGHT_MODE" && displaymode) {
      display.put("backlightmode", u16Text(data, 255));
    } else if (name == "DISPLAY_INVERT" && displaymode) {
      display.put("displayinvert", u16Text(data, 255));
    } else if (name == "NAVIGATION_SELECTION" && navigation) {
      Detail::addLeaf(plain, "navigationselection", u16Text(data, 1));
    }
  }
  // The high half moves up 16 bits: high 2 and low 5 give 2 * 65536 + 5 = 131077. The cast to 32
  // bits comes before the shift to keep the arithmetic unsigned, and an absent half counts as 0.
  const std::uint32_t id = (static_cast<std::uint32_t>(high.value_or(0)) << 16) | low.value_or(0);
  Detail::addLeaf(plain, "custommodeid", std::to_string(id));
  // This is the entry that a sport mode's exercise index is looked up by.
  mReverseMap[position] = id;
  // The groups are attached even when nothing was collected, so the host finds the same group
  // elements in each mode whatever the device's options are.
  Detail::adopt(plain, "usehw", usehw);
  Detail::adopt(plain, "autolap", autolap);
  Detail::adopt(plain, "hrlimits", hrlimits);
  Detail::adopt(plain, "intervaltimer", intervals);
  Detail::adopt(plain, "displaymode", display);
  Detail::adopt(plain, "autopause", autopause);
  Detail::adopt(mode, "settings", plain);
  return true;
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeDisplaysToTree(const ptree& displays,
                                                                       ptree& mode) {
  ptree list;
  for (const auto& [key, display] : displays) {
    if (key != "EXERCISE_MODES_DISPLAY") continue;
    ptree host;
    if (!convertDeviceCustomModeDisplayToTree(display, host)) return false;
    // An empty node stands for a display that is not one of the host's own layouts, such as a
    // fixed compass or map. It is left out here; the write direction adds the fixed displays
    // itself.
    if (!host.empty()) Detail::adopt(list, "display", host);
  }
  Detail::adopt(mode, "displays", list);
  return true;
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeRulesToTree(const ptree& rules,
                                                                    ptree& mode) {
  ptree list;
  for (const auto& [key, rule] : rules) {
    if (key != "EXERCISE_MODES_RULE") continue;
    ptree host;
    for (const auto& [dataKey, data] : rule) {
      if (dataKey != "DATA") continue;
      const std::string name = data.get<std::string>("NAME", "");
      // Only the value 1 means true for the two flags. An empty optional never equals 1, so a
      // missing or unreadable value gives "false"; a flag whose DATA element is absent is not
      // written.
      if (name == "RULEIDX")
        host.put("index", u16Text(data, 0));
      else if (name == "USERULE")
        host.put("displayed", valueOf(data, 0xFFFF) == 1u ? "true" : "false");
      else if (name == "LOGRULE")
        host.put("logged", valueOf(data, 0xFFFF) == 1u ? "true" : "false");
    }
    Detail::adopt(list, "rule", host);
  }
  Detail::adopt(mode, "rulelist", list);
  return true;
}

// Relies on mReverseMap and mUtf8 as left by the earlier steps of convertDeviceToTree. An image
// without a "SPORT_MODES" element is a failure.
bool QuarnelCustomModeConverter::convertDeviceSportModeToTree(const ptree& device, ptree& host) {
  const auto sportModes = device.get_child_optional("DEVICE_CUSTOM.SPORT_MODES");
  if (!sportModes) return false;
  const char* nameElement = mUtf8 ? "SPORT_MODE_SETTING_NAME_LEN64" : "SPORT_MODE_SETTING_NAME";
  for (const auto& sportMode : *sportModes) {
    ptree hostMode;
    for (const auto& [key, element] : sportMode.second) {
      for (const auto& [dataKey, data] : element) {
        if (dataKey != "DATA") continue;
        const auto value = data.get_child_optional("VALUE");
        // A DATA element without VALUE is passed over, while an exercise index that is present but
        // unreadable fails the image below.
        if (!value) continue;
        if (key == nameElement) {
          Detail::addLeaf(hostMode, "name", value->data());
        } else if (key == "SPORT_MODE_ACTIVITY_ID") {
          Detail::addLeaf(hostMode, "activityid", value->data());
        } else if (key == "SPORT_MODE_EXERCISE") {
          const auto index = Detail::hostUnsigned(value->data(), 0xFFFF);
          if (!index) return false;
          // The watch names a mode by its position in the image, the host by its id. If the mode
          // at position 1 has the id 131077, index 1 is written as "131077"; an index without an
          // entry is an error, since the sport mode would point nowhere.
          const auto it = mReverseMap.find(static_cast<std::uint16_t>(*index));
          if (it == mReverseMap.end()) {
            HLOG_ERROR("[%s] %s: CustomModeId %d not found", mName.c_str(),
                       "convertDeviceSportModeToTree", static_cast<int>(*index));
            return false;
          }
          Detail::addLeaf(hostMode, "exercise", std::to_string(it->second));
        }
      }
    }
    // Visibility is not read from the image: a sport mode that is on the watch is reported as
    // visible.
    Detail::addLeaf(hostMode, "isvisible", "1");
    Detail::adoptAt(host, "sport_modes.sport_mode", hostMode);
  }
  return true;
}

// --- Displays -----------------------------------------------------------------------

bool QuarnelCustomModeConverter::parseDeviceCustomModeDisplay(const ptree& display,
                                                              ExerciseModeDisplay& record) {
  // The record is reset first, so a reused one carries no fields over from the previous display.
  record = ExerciseModeDisplay();
  for (const auto& [key, child] : display) {
    if (key == "EXERCISE_MODES_DISP_SETTING") {
      std::uint16_t templateId = 0;
      std::uint16_t displayType = 0;
      for (const auto& data : child) {
        // Either number stays 0 if its DATA element is missing. Template 0 matches no case of the
        // switch in convertDeviceCustomModeDisplayToTree, so such a display is dropped, not
        // rejected.
        if (matches(data.second, "TEMPLATE")) templateId = value16(data.second);
        if (matches(data.second, "TYPE")) displayType = value16(data.second);
      }
      record.templateId = templateId;
      record.displayType = displayType;
    } else if (key == "EXERCISE_MODES_DISP_FIELD") {
      ExerciseModeDispField field;
      for (const auto& [itemKey, item] : child) {
        if (itemKey == "EXERCISE_MODES_DISP_FIELD_SETTING") {
          for (const auto& data : item) {
            if (matches(data.second, "INDEX")) field.index = value16(data.second);
            if (matches(data.second, "TYPE")) field.type = value16(data.second);
          }
        } else if (itemKey == "EXERCISE_MODES_DISP_FIELD_SHORTCUT") {
          ExerciseModeDispFieldShotcut shortcut;
          for (const auto& data : item)
            if (matches(data.second, "TYPE")) shortcut.type = value16(data.second);
          field.shortcuts.push_back(shortcut);
        } else {
          // An unexpected element makes the parse fail, and that false travels up through the
          // displays and the mode to convertDeviceToTree.
          return false;
        }
      }
      // Fields are kept in the order of the tree. The layout methods below take rows by their
      // place in this vector and not by field.index, which starts at 0 in some layouts and at 1 in
      // others.
      record.fields.push_back(std::move(field));
    } else {
      return false;
    }
  }
  return true;
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeDisplayToTree(const ptree& display,
                                                                      ptree& host) {
  ExerciseModeDisplay record;
  if (!parseDeviceCustomModeDisplay(display, record)) return false;
  switch (record.templateId) {
    case 257:
      // This is the one template whose result is passed on: a wrong number of fields or shortcuts
      // in it rejects the image.
      return convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_1G_GRAPH(record, host);
    case 260:
      convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_4(record, host);
      return true;
    case 261:
      convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_5(record, host);
      return true;
    case 262:
      convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_6(record, host);
      return true;
    default:
      // Templates that no host layout uses leave host empty, which tells the caller to skip the
      // display.
      return true;
  }
}

namespace {

// The template alone does not identify a host display, because fixed displays share it. The fixed
// graph displays with template 257, for example, have the types 17, 18 and 65 and are kept out by
// this test.
bool ordinaryOrHeartRate(const ExerciseModeDisplay& record) {
  return record.displayType == 10 || record.displayType == 33;
}

// Host ids for the device field types; false when one is not in the map
// (the display is then not one of the host's layouts).
bool hostIds(const FieldMapping& map, const std::vector<int>& types, std::vector<int>& ids) {
  // On false, ids holds just the part converted so far and must not be used.
  ids.clear();
  for (int type : types) {
    int id = 0;
    if (!map.findHostId(type, id)) return false;
    ids.push_back(id);
  }
  return true;
}

// Writes "type", the rows and "views" into host only when every field type
// maps to a host id.
void writeLayout(ptree& host, int hostType, const std::vector<int>& rowTypes,
                 const std::vector<ExerciseModeDispFieldShotcut>& shortcuts) {
  // Both lists are converted before anything is written, so one unknown field type leaves host
  // empty and the display is dropped as a whole.
  const FieldMapping map;
  std::vector<int> rows;
  if (!hostIds(map, rowTypes, rows)) return;
  std::vector<int> shortcutTypes;
  for (const auto& shortcut : shortcuts) shortcutTypes.push_back(shortcut.type);
  std::vector<int> views;
  if (!hostIds(map, shortcutTypes, views)) return;
  ptree node;
  node.put("type", hostType);
  static const char* const kRows[] = {"row1", "row2"};
  // The host has at most two rows; an empty list writes neither, as for the layouts that consist
  // of a type alone.
  for (std::size_t i = 0; i < rows.size() && i < 2; ++i) node.put(kRows[i], rows[i]);
  if (!views.empty()) {
    ptree list;
    for (int view : views) Detail::addLeaf(list, "view", std::to_string(view));
    Detail::adopt(node, "views", list);
  }
  for (auto& child : node) host.push_back(child);
}

}  // namespace

bool QuarnelCustomModeConverter::convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_1G_GRAPH(
    const ExerciseModeDisplay& record, ptree& host) {
  if (!ordinaryOrHeartRate(record)) return true;
  const std::size_t fields = getDisplayFieldCount(record);
  // A row without graph companion is written as the timer field alone:
  // not a layout the host can show again, but no reason to drop the image.
  if (fields == 1) return true;
  if (fields != 3) return false;
  // With the three fields settled, the shortcuts of the last one separate the layouts: three mean
  // the barometer layout, none a graph, and another number is an error.
  const std::size_t shortcuts = getDisplayFieldShortcutCount(record);
  if (shortcuts == 3) {
    writeLayout(host, REST_DISPLAY_BARO, {}, {});
    return true;
  }
  if (shortcuts != 0) return false;
  // Field type 173 has a host layout of its own without a row. For other types the first field
  // becomes "row1" and the two graph companions are not passed on.
  if (record.fields[0].type == 173)
    writeLayout(host, REST_DISPLAY_FIELD_173, {}, {});
  else
    writeLayout(host, REST_DISPLAY_GRAPH, {record.fields[0].type}, {});
  return true;
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_4(
    const ExerciseModeDisplay& record, ptree& host) {
  // Only display type 10 is accepted, which leaves out the fixed displays on this template with
  // types such as 31, 46 or 50. The count check also guards the access to fields[2] below.
  if (record.displayType != 10 || getDisplayFieldCount(record) < 3) return true;
  writeLayout(host, REST_DISPLAY_TWO_ROWS_VIEWS, {record.fields[0].type, record.fields[1].type},
              record.fields[2].shortcuts);
  return true;
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_5(
    const ExerciseModeDisplay& record, ptree& host) {
  // The view layout needs the row and the field that carries the shortcuts; the count check guards
  // fields[1].
  if (!ordinaryOrHeartRate(record) || getDisplayFieldCount(record) < 2) return true;
  writeLayout(host, REST_DISPLAY_ONE_ROW_VIEWS, {record.fields[0].type},
              record.fields[1].shortcuts);
  return true;
}

bool QuarnelCustomModeConverter::convertDeviceCustomModeDisplayForPID_RUNNER_GPS_TEMPLATE_6(
    const ExerciseModeDisplay& record, ptree& host) {
  if (!ordinaryOrHeartRate(record) || getDisplayFieldCount(record) < 1) return true;
  // 65534 is the empty field, so a single display showing nothing is not reported to the host.
  if (record.fields[0].type == 65534) return true;
  writeLayout(host, REST_DISPLAY_SINGLE, {record.fields[0].type}, {});
  return true;
}

std::size_t QuarnelCustomModeConverter::getDisplayFieldCount(const ExerciseModeDisplay& record) {
  return record.fields.size();
}

std::size_t QuarnelCustomModeConverter::getDisplayFieldShortcutCount(
    const ExerciseModeDisplay& record) {
  // Shortcuts are counted on the last field alone. The test for an empty list is needed because
  // back() on an empty vector is undefined.
  return record.fields.empty() ? 0 : record.fields.back().shortcuts.size();
}

}  // namespace Tessarine::Quarnel
