// The check that a point-of-interest name holds only characters the watches
// can show: a pure byte test, used by the watch classes and the web client.
#pragma once

#include <string>

namespace Kestrova {

// True when every byte of the UTF-8 name is accepted: the blank, the ASCII
// letters and digits and ! " % ' ( ) + , - . / : ?; the lead bytes 0xC2 and
// 0xC3 (also as the last byte); after 0xC3 the Latin-1 letters (not Ð × Þ
// ð ÷ þ); after 0xC2 only 0x8C, 0x9C, 0x9F and the degree sign 0xB0. An
// empty name is valid.
bool isValidPOIName(const std::string& name);

}  // namespace Kestrova
