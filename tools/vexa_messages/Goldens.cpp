// The golden messages and what they decode to.
#include "Goldens.h"

#include <cmath>

namespace VexaTestKit {

namespace {

std::uint64_t local64(std::uint64_t milliseconds, int quarters) {
  return milliseconds | (static_cast<std::uint64_t>(static_cast<std::uint8_t>(quarters)) << 56);
}

Bytes time64(std::uint32_t seconds, std::uint16_t minutes, std::int16_t hours) {
  return cat({le32(seconds), le16(minutes), le16(static_cast<std::uint16_t>(hours))});
}

std::vector<Golden> build() {
  std::vector<Golden> goldens;

  goldens.push_back({"header_only", MessageWriter("0113").bytes(), ""});

  {
    // Five records of (uint8, uint16) in one 15-byte chunk.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Log.Samples+Sample.A", "<FRM>uint8"})
        .definition(2, {"<PTH>Log.Samples.Sample.B", "<FRM>uint16"})
        .definition(3, {"<GRP>1,2"});
    Bytes records;
    std::string expected;
    for (int i = 1; i <= 5; ++i) {
      records = cat(
          {records, u8(static_cast<std::uint8_t>(i)), le16(static_cast<std::uint16_t>(100 * i))});
      expected += "Log.Samples.Sample.A=" + std::to_string(i) +
                  "\nLog.Samples.Sample.B=" + std::to_string(100 * i) + "\n";
    }
    m.chunk(3, records);
    goldens.push_back({"group_records", m.bytes(), expected});
  }

  {
    // A record cut short by the end of its chunk: the member that does not
    // fit ends it unread.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Log.A", "<FRM>uint8"})
        .definition(2, {"<PTH>Log.B", "<FRM>uint16"})
        .definition(3, {"<GRP>1,2"})
        .chunk(3, cat({u8(1), le16(100), u8(2), u8(0x55)}));
    goldens.push_back({"truncated_record", m.bytes(), "Log.A=1\nLog.B=100\nLog.A=2\n"});
  }

  {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>S.V", "<FRM>duint8"}).chunk(1, u8(10)).chunk(1, u8(1)).chunk(1, u8(1));
    goldens.push_back({"differential", m.bytes(), "S.V=10\nS.V=11\nS.V=12\n"});
  }

  {
    // A nil heart rate leaves the valid base; a DELTAREF adds to the last
    // base (the nil 255, wrapping to 4), a REF to the valid one.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>S.HR", "<FRM>uint8,nill=255"})
        .definition(2, {"<FRM>dint8", "<REF>1"})
        .definition(3, {"<FRM>dint8", "<DELTAREF>1"})
        .chunk(1, u8(100))
        .chunk(1, u8(255))
        .chunk(2, u8(5))
        .chunk(3, u8(5))
        .chunk(2, u8(5));
    goldens.push_back({"references", m.bytes(), "S.HR=100\nS.HR=null\nS.HR=105\nS.HR=4\nS.HR=9\n"});
  }

  {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>T.Utc64", "<FRM>utc64"})
        .definition(2, {"<PTH>T.Local", "<FRM>local64"})
        .definition(3, {"<PTH>T.Zoned", "<FRM>time64"})
        .definition(4, {"<PTH>T.Utc32", "<FRM>utc32"})
        .chunk(1, le64(1500000000123456ull))
        .chunk(2, le64(local64(1433154030500ull, -5)))
        .chunk(2, le64(local64(1433154030500ull, -2)))
        .chunk(2, le64(local64(1433154030500ull, 9)))
        .chunk(3, time64(1433154030u, 30, -5))
        .chunk(3, time64(1433154030u, 30, 0))
        .chunk(4, le32(1433154030u));
    goldens.push_back({"times", m.bytes(),
                       "T.Utc64=2017-07-14T02:40:00.123+00:00\n"
                       "T.Local=2015-06-01T10:20:30.500-01:15\n"
                       "T.Local=2015-06-01T10:20:30.500-00:30\n"
                       "T.Local=2015-06-01T10:20:30.500+02:15\n"
                       "T.Zoned=2015-06-01T10:20:30.000-05:30\n"
                       "T.Zoned=2015-06-01T10:20:30.000+00:30\n"
                       "T.Utc32=2015-06-01T10:20:30.000+00:00\n"});
  }

  {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>N.U8", "<FRM>uint8,nill=255"})
        .definition(2, {"<PTH>N.F", "<FRM>float32,nill=0"})
        .definition(3, {"<PTH>N.Empty", "<FRM>uint16"})
        .definition(4, {"<PTH>N.Text", "<FRM>utf8,nill=none"})
        .chunk(1, u8(255))
        .chunk(1, u8(7))
        .chunk(2, f32(std::nanf("")))
        .chunk(2, f32(1e-8f))
        .chunk(2, f32(2.5f))
        .chunk(3, {})
        .chunk(4, cstr("none"))
        .chunk(4, cstr("x"));
    goldens.push_back({"nil_values", m.bytes(),
                       "N.U8=null\nN.U8=7\nN.F=null\nN.F=null\nN.F=2.5\nN.Empty=null\n"
                       "N.Text=null\nN.Text=x\n"});
  }

  {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>M.Temp", "<FRM>uint8,prec=1", "<MOD>x/10,y*10"}).chunk(1, u8(123));
    goldens.push_back({"modifier_precision", m.bytes(), "M.Temp=12.300000000000001\n"});
  }

  {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>E.Mode", "<FRM>enum:0=Off,1=On"})
        .chunk(1, u8(1))
        .chunk(1, u8(2))
        .chunk(1, u8(0));
    goldens.push_back({"enumeration", m.bytes(), "E.Mode=On\nE.Mode=null\nE.Mode=Off\n"});
  }

  {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>X.A", "<FRM>uint8"}).chunk(1, u8(5)).end().chunk(1, u8(6));
    goldens.push_back({"end_marker", m.bytes(), "X.A=5\n"});
  }

  {
    // Id 300 and a 256-byte payload need both escapes.
    MessageWriter m("0102");
    m.definition(300, {"<PTH>Big.Text", "<FRM>utf8"}).chunk(300, cstr(std::string(255, 'a')));
    goldens.push_back({"escapes", m.bytes(), "Big.Text=" + std::string(255, 'a') + "\n"});
  }

  {
    // Version 0113: a record of a duration and a counted array of two
    // (time, heart rate) laps.
    MessageWriter m("0113");
    m.definition(1, {"<PTH>Laps.Lap.Time", "<FRM>uint16"})
        .definition(2, {"<PTH>Laps.Lap.HR", "<FRM>uint8"})
        .definition(3, {"<GRP>1,2"})
        .definition(4, {"<FRM>uint8", "<PTH>Laps[&3"})
        .definition(5, {"<PTH>Log.Duration", "<FRM>uint32"})
        .definition(6, {"<GRP>5,4"})
        .chunk(6, cat({le32(3600), u8(2), le16(60), u8(120), le16(61), u8(121)}));
    const Bytes counted = m.bytes();
    goldens.push_back({"counted_array", counted,
                       "Log.Duration=3600\nLaps[2\nLaps.Lap.Time=60\nLaps.Lap.HR=120\n"
                       "Laps.Lap.Time=61\nLaps.Lap.HR=121\n"});

    // The same with a count that cannot fit into the bytes left.
    MessageWriter big("0113");
    big.raw(Bytes(counted.begin() + 8, counted.end() - 13))
        .chunk(6, cat({le32(3600), u8(200), le16(60), u8(120)}));
    goldens.push_back({"count_too_large", big.bytes(), "Log.Duration=3600\n"});
  }

  {
    MessageWriter m("0112");
    m.definition(1, {"<PTH>["})
        .definition(2, {"<PTH>,"})
        .definition(3, {"<PTH>]"})
        .definition(4, {"<PTH>Moves.Move.Name", "<FRM>utf8"})
        .chunk(1, {})
        .chunk(4, cstr("a"))
        .chunk(2, {})
        .chunk(4, cstr("b"))
        .chunk(3, {});
    goldens.push_back(
        {"array_markers", m.bytes(), "[\nMoves.Move.Name=a\n,\nMoves.Move.Name=b\n]\n"});
  }

  {
    MessageWriter m("0102");
    m.definition(1, {"<PTH>Settings.Name.", "<FRM>utf8"}).chunk(1, cstr("Ann"));
    goldens.push_back({"explicit_tag", m.bytes(), "Settings.Name.__HOLVINE_EXPLICIT_TAG__=Ann\n"});
  }

  {
    // Id 1 is redefined as a group of group 2, which holds id 1: records
    // of 2 would nest without end.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>A.X", "<FRM>uint8"})
        .definition(2, {"<GRP>1"})
        .definition(1, {"<GRP>2"})
        .chunk(2, Bytes(10, 7))
        .definition(3, {"<PTH>A.Y", "<FRM>uint8"})
        .chunk(3, u8(9));
    goldens.push_back({"group_in_itself", m.bytes(), "A.Y=9\n"});
  }

  {
    // An unknown id is skipped; a payload longer than the data ends reading.
    MessageWriter m("0102");
    m.definition(1, {"<PTH>X.A", "<FRM>uint8"})
        .chunk(9, {1, 2})
        .chunk(1, u8(5))
        .raw({0x01, 0x05, 0x01, 0x02});
    goldens.push_back({"unknown_and_short", m.bytes(), "X.A=5\n"});
  }

  {
    // Definitions of 1 (no id), 2 and 3 bytes (an id only), then a value
    // of the 3-byte one: it has no format, so it reads as null.
    MessageWriter m("0102");
    m.definitionBytes({0x05}).definitionBytes({0x05, 0x00}).definitionBytes({0x06, 0x00, 0x41});
    m.chunk(6, u8(1));
    goldens.push_back({"short_definitions", m.bytes(), "=null\n"});
  }

  return goldens;
}

}  // namespace

const std::vector<Golden>& goldenMessages() {
  static const std::vector<Golden> goldens = build();
  return goldens;
}

}  // namespace VexaTestKit
