// The third-generation watch's settings record list: records of a key
// field length k (32 bits, little-endian; 0 ends the list), a value field
// length v, the zero-terminated key in k bytes and the zero-terminated
// value in v bytes. Keys are dotted paths; "name[index]rest" addresses
// element index of an array called name.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>

// The records as a tree. Outside input: a record that runs past the end of
// the buffer stops the parse (what came before stands), and so does a key
// deeper than kMaxSettingsRecordDepth levels; a malformed array index
// skips its record. Credential values are masked in the log.
constexpr unsigned kMaxSettingsRecordDepth = 64;
boost::property_tree::ptree parseVintaSettings(const std::uint8_t* buffer, std::uint32_t length);
