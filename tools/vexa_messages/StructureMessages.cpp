// The structure messages.
#include "StructureMessages.h"

namespace VexaTestKit {

namespace {

// Each block is one self-contained message with its own writer: definitions come first, then the
// chunks that use their ids. The finished bytes are copied into the list before the writer goes
// out of scope, so blocks can be added or changed without touching the others.
std::vector<StructureMessage> build() {
  std::vector<StructureMessage> messages;

  {
    // Chunk 4 packs two records of group 1,2 at 3 bytes each: 20 with 255, which is the nill value
    // of HR, then 30 with 121. The single chunks before it give the same fields the values 10 and
    // 120.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Log.Samples+Sample.Time", "<FRM>uint16"})
        .definition(2, {"<PTH>Log.Samples.Sample.HR", "<FRM>uint8,nill=255"})
        .definition(3, {"<PTH>Log.Name", "<FRM>utf8"})
        .definition(4, {"<GRP>1,2"})
        .chunk(3, cstr("run"))
        .chunk(1, le16(10))
        .chunk(2, u8(120))
        .chunk(4, cat({le16(20), u8(255), le16(30), u8(121)}));
    messages.push_back({"plus_list", m.bytes()});
  }
  {
    // Duration arrives twice and Distance only once, so the second Move has a single field. Count
    // is sent ahead of the list it shares a parent with, and 1.25 has one decimal more than
    // prec=1.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Moves+Move.Duration", "<FRM>uint16"})
        .definition(2, {"<PTH>Moves.Move.Distance", "<FRM>float32,prec=1"})
        .definition(3, {"<PTH>Moves.Count", "<FRM>uint8"})
        .chunk(3, u8(2))
        .chunk(1, le16(60))
        .chunk(2, f32(1.25f))
        .chunk(1, le16(70));
    messages.push_back({"repeated_node", m.bytes()});
  }
  {
    // The array markers are chunks of their own: the opener carries the count 2, while separator
    // and closer have empty payloads. The second Lap has a Time but no HR.
    MessageWriter m("0112");
    m.definition(1, {"<FRM>uint8", "<PTH>["})
        .definition(2, {"<PTH>,"})
        .definition(3, {"<PTH>]"})
        .definition(4, {"<PTH>Laps+Lap.Time", "<FRM>uint8"})
        .definition(5, {"<PTH>Laps.Lap.HR", "<FRM>uint8"})
        .chunk(1, u8(2))
        .chunk(4, u8(1))
        .chunk(5, u8(100))
        .chunk(2, {})
        .chunk(4, u8(2))
        .chunk(3, {});
    messages.push_back({"marker_array", m.bytes()});
  }
  {
    // Separator and closer ids are shared by both levels, so only the chunk order tells which
    // array they belong to. The outer count is 2; the first Lap holds Splits 1 and 2, the second
    // an empty Splits array. The last two closers end that empty array and then Laps.
    MessageWriter m("0113");
    m.definition(1, {"<PTH>,"})
        .definition(2, {"<PTH>]"})
        .definition(3, {"<PTH>Split.Time", "<FRM>uint8"})
        .definition(4, {"<FRM>uint8", "<PTH>Lap.Splits[Split"})
        .definition(5, {"<FRM>uint16", "<PTH>Laps[Lap"})
        .chunk(5, le16(2))
        .chunk(4, u8(2))
        .chunk(3, u8(1))
        .chunk(1, {})
        .chunk(3, u8(2))
        .chunk(2, {})
        .chunk(1, {})
        .chunk(4, u8(0))
        .chunk(2, {})
        .chunk(2, {});
    messages.push_back({"nested_counted_arrays", m.bytes()});
  }
  {
    // Group 9 holds a Laps count with its 3-byte elements, a Splits count with its 1-byte
    // elements, and a name. The first record has 2 laps, 3 splits and "am"; the second has two
    // zero counts. In the third, 255 is the nill count, so the next byte is already the Splits
    // count. The fourth claims 200 laps, which would take 600 bytes, with only 3 left.
    MessageWriter m("0113");
    m.definition(1, {"<PTH>+Lap.Time", "<FRM>uint16"})
        .definition(2, {"<PTH>Lap.HR", "<FRM>uint8"})
        .definition(3, {"<GRP>1,2"})
        .definition(4, {"<FRM>uint8,nill=255", "<PTH>Laps[&3"})
        .definition(5, {"<PTH>Session.Name", "<FRM>utf8"})
        .definition(6, {"<PTH>]"})
        .definition(7, {"<PTH>Split", "<FRM>uint8"})
        .definition(8, {"<FRM>uint8", "<PTH>Splits[&7"})
        .definition(9, {"<GRP>4,8,5"})
        .chunk(9, cat({u8(2), le16(60), u8(120), le16(61), u8(121), u8(3), u8(1), u8(2), u8(3),
                       cstr("am")}))
        .chunk(9, cat({u8(0), u8(0), cstr("pm")}))
        .chunk(9, cat({u8(255), u8(1), u8(9), cstr("eve")}))
        .chunk(9, cat({u8(200), le16(1), u8(2)}));
    messages.push_back({"counted_arrays_in_records", m.bytes()});
  }
  {
    // Later paths begin with an alias opened earlier, and D is itself opened through S. The byte
    // 0xFF is -1 as int8. Two aliases are opened, while the closers carry 1 and then 9, and one
    // more S.Time follows the last closer.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Samples.Sample{S"})
        .definition(2, {"<PTH>S.Time", "<FRM>uint8"})
        .definition(3, {"<PTH>S.Inner.Deep{D"})
        .definition(4, {"<PTH>D.V", "<FRM>int8"})
        .definition(5, {"<PTH>}", "<FRM>uint8"})
        .chunk(1, {})
        .chunk(2, u8(7))
        .chunk(3, {})
        .chunk(4, u8(0xFF))
        .chunk(5, u8(1))
        .chunk(2, u8(8))
        .chunk(5, u8(9))
        .chunk(2, u8(9));
    messages.push_back({"aliases", m.bytes()});
  }
  {
    // Name has a text of its own and also a child, Lang; the trailing dot in the first path marks
    // the text's place. Mode 1 maps to On, and the bool is sent as 0.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Settings.Name.", "<FRM>utf8"})
        .definition(2, {"<PTH>Settings.Name.Lang", "<FRM>utf8"})
        .definition(3, {"<PTH>Settings.Mode", "<FRM>enum:0=Off,1=On"})
        .definition(4, {"<PTH>Settings.On", "<FRM>bool"})
        .chunk(1, cstr("Ann"))
        .chunk(2, cstr("en"))
        .chunk(3, u8(1))
        .chunk(4, u8(0));
    messages.push_back({"explicit_tag_and_values", m.bytes()});
  }
  {
    // Each chunk 1 starts a sample. The first gets source A and two IBI values through a second
    // '+' deeper in the path, the second only source B. Source is sent before IBI although it is
    // defined later, and definition 3 is never used by a chunk.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Samples+TimelineSample.TimeISO8601", "<FRM>utf8"})
        .definition(2, {"<PTH>Samples.TimelineSample.Attributes.zml.R-R+IBI", "<FRM>uint16"})
        .definition(3, {"<PTH>Samples.TimelineSample.Attributes.zml.R-R.N", "<FRM>uint8"})
        .definition(4, {"<PTH>Samples.TimelineSample.Source", "<FRM>utf8"})
        .chunk(1, cstr("2015-06-01T10:20:30.000+02:00"))
        .chunk(4, cstr("A"))
        .chunk(2, le16(800))
        .chunk(2, le16(810))
        .chunk(1, cstr("2015-06-09T10:20:30.000+02:00"))
        .chunk(4, cstr("B"));
    messages.push_back({"timeline", m.bytes()});
  }
  return messages;
}

}  // namespace

const std::vector<StructureMessage>& structureMessages() {
  // Built once, on the first call; the reference stays valid for later callers, who all share the
  // same list.
  static const std::vector<StructureMessage> messages = build();
  return messages;
}

}  // namespace VexaTestKit
