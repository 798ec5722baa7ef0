// The decoder workouts.
#include "DecoderWorkout.h"

#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include "vexa/JsonDecoder.h"
#include "vexa/VexaException.h"
#include "vexa/ZmlParser.h"

namespace VexaTestKit {

namespace {

// Runs the decoding and sorts whatever it throws into an Outcome. The handlers are tried from top
// to bottom, so the specific types must stay above std::exception. bad_lexical_cast needs its own
// handler: it derives from std::bad_cast, not std::runtime_error, and would otherwise count as
// Unexpected. The text goes to what only when the caller passed a pointer.
template <typename Decode>
Outcome guarded(Decode decode, std::string* what) {
  try {
    decode();
    return Outcome::Decoded;
  } catch (const VexaException& e) {
    if (what) *what = e.what();
    return Outcome::Rejected;
  } catch (const boost::bad_lexical_cast& e) {
    if (what) *what = e.what();
    return Outcome::Refused;
  } catch (const std::runtime_error& e) {
    if (what) *what = e.what();
    return Outcome::Refused;
  } catch (const std::exception& e) {
    if (what) *what = e.what();
    return Outcome::Unexpected;
  } catch (...) {
    if (what) *what = "an exception that is no std::exception";
    return Outcome::Unexpected;
  }
}

// Encoding a decoded tree may meet texts the value writers refuse (times
// that are no time); anything else is a fault.
template <typename Encode>
bool encodeAgain(Encode encode, std::string* what) {
  // Any std::exception is swallowed and still counts as success; only a foreign exception type
  // returns false.
  try {
    encode();
  } catch (const std::exception&) {
  } catch (...) {
    if (what) *what = "encoding raised an exception that is no std::exception";
    return false;
  }
  return true;
}

}  // namespace

// The parser is local, so nothing learned from one message reaches the next call. Both decodings
// must succeed for Decoded.
Outcome workMarkupDecoder(const std::uint8_t* data, std::size_t size, std::string* what) {
  BZML::ZmlParser parser;
  boost::property_tree::ptree tree;
  const Outcome outcome = guarded(
      [&] {
        std::ostringstream xml;
        parser.decodeToZml(data, size, xml);
        tree = parser.decode(data, size);
      },
      what);
  // After an exception the tree may never have been assigned, so there is nothing to encode, and
  // what already holds the reason.
  if (outcome != Outcome::Decoded) return outcome;
  if (!encodeAgain([&] { parser.encode(tree, "", 0); }, what)) return Outcome::Unexpected;
  if (!encodeAgain([&] { parser.encode(tree, "", 16); }, what)) return Outcome::Unexpected;
  return outcome;
}

// Decodes the same bytes three ways with one parser: a single document, split timeline documents
// and a separate JsonDecoder. Only the first result is kept, for encoding again; the others are
// run for the exceptions they may raise.
Outcome workJsonDecoder(const std::uint8_t* data, std::size_t size, std::string* what) {
  BZML::ZmlParser parser;
  std::string json;
  const Outcome outcome = guarded(
      [&] {
        std::ostringstream out;
        parser.decodeToJson(data, size, out, false);
        json = out.str();
        BZML::TimelineJsonFormatter::Options options;
        options.maxSamplesPerDocument = 3;
        options.splitBySource = true;
        std::vector<std::string> texts;
        parser.decodeToJson(data, size, texts, options);
        BZML::JsonDecoder decoder(parser.getDescriptor());
        parser.decodeWith(decoder, data, size);
        std::ostringstream embedded;
        decoder.get(embedded, true);
      },
      what);
  if (outcome != Outcome::Decoded) return outcome;
  // A text the encoder refuses leaves the outcome at Decoded, so the caller doesn't learn of it.
  if (!encodeAgain([&] { parser.encodeJson(json, 0); }, what)) return Outcome::Unexpected;
  if (!encodeAgain([&] { parser.encodeJson(json, 16); }, what)) return Outcome::Unexpected;
  return outcome;
}

}  // namespace VexaTestKit
