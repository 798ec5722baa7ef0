// The gateway client's device record, rules and timeline: single requests
// in place of the direct client's activities. Rule sources travel
// Base64-encoded; the caller's trees always hold them plain.
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "cloud/ActivitySupport.h"
#include "cloud/ParvelService.h"
#include "common/Codecs.h"
#include "common/StringUtil.h"
#include "core/Log.h"

namespace Ombrel {

namespace {

// The padding sign '=' counts as part of the alphabet, so a padded text still has its full length
// when decodeRuleSource hands it to the decoder, while blanks and line breaks drop out.
bool isBase64Symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

std::string ParvelService::decodeRuleSource(const std::string& text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (const char c : text)
    if (isBase64Symbol(c)) symbols += c;
  // The fallback is the text as it came in, not the filtered symbols, so a source that does not
  // decode keeps its blanks and punctuation.
  return Util::Base64::decode(symbols).value_or(text);
}

// Decodes in place: the optional from get_child_optional refers into the tree, so each put changes
// the tree that is returned. A rule without a "Source" does not gain one.
ParvelService::Tree ParvelService::readRulesAnswer(const std::string& answer) {
  Tree tree = readAnswer(answer);
  if (const auto rules = tree.get_child_optional("Rules"))
    for (auto& [name, rule] : *rules)
      if (name == "Rule")
        if (const auto source = rule.get_optional<std::string>("Source"))
          rule.put("Source", decodeRuleSource(*source));
  return tree;
}

ServiceCode ParvelService::getUserDevice(Tree& out, const std::string& serial,
                                         const std::string& model, const std::string& swVersion) {
  HLOG_DEBUG("ParvelService::getUserDevice: device %s", serial.c_str());
  std::string answer;
  const ReturnCode result =
      mConnection->getUserdevice(serial, model, swVersion, answer, true, false);
  // The raw result is tested, not the translated one: a 409 leaves here as 200 with out untouched.
  if (result != 200) return translateReturnCodeToServiceCode(result);
  try {
    // The answer is parsed into a local tree and swapped in only once that has worked, so a text
    // that throws leaves the caller's out as it was.
    Tree answered = readAnswer(answer);
    out.swap(answered);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::getUserDevice: unusable answer: %s", e.what());
    return 417;
  }
  return 200;
}

ServiceCode ParvelService::getRules(Tree& out, const std::string& type) {
  std::string answer;
  const ReturnCode result = mConnection->getRules(answer, type);
  if (result != 200) return translateReturnCodeToServiceCode(result);
  try {
    Tree answered = readRulesAnswer(answer);
    out.swap(answered);
  } catch (const std::exception&) {
    return 417;
  }
  return 200;
}

ServiceCode ParvelService::postRule(Tree& rule) {
  // The encoding is done on a copy because the caller's rule must keep its plain "Source", also
  // when the request fails.
  Tree sent = rule;
  if (const auto source = sent.get_optional<std::string>("Source"))
    sent.put("Source", Util::Base64::encode(*source));
  const std::optional<std::string> body = jsonBody(sent, "postRule");
  if (!body) return 400;
  std::string answer;
  const ReturnCode result = mConnection->postJson("/Rules", *body, answer);
  if (result != 200) return translateReturnCodeToServiceCode(result);
  try {
    const Tree answered = readAnswer(answer);
    // The identifier is read as text and written only when it is a whole number that fits 64 bits.
    // Otherwise the rule keeps whatever "RuleId" it had and the operation still answers 200.
    if (const auto id = answered.get_optional<std::string>("RuleID"))
      if (const auto number = readInteger(*id, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()))
        rule.put("RuleId", *number);
    if (const auto address = answered.get_optional<std::string>("RuleURI"))
      rule.put("SelfURI", *address);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::postRule: unusable answer: %s", e.what());
    // This 417 follows a post that the gateway answered with 200, so a caller that repeats the
    // call sends the same rule again.
    return 417;
  }
  return 200;
}

ServiceCode ParvelService::deleteRule(const std::string& text) {
  // The text becomes one path segment: nothing in it can reach another
  // resource or add to the query.
  return translateReturnCodeToServiceCode(
      mConnection->deleteUri("/Rules/" + KVConn::encodeParameter(text)));
}

ServiceCode ParvelService::postTimeline(Tree& tree, std::error_code& error) {
  const std::optional<std::string> body = jsonBody(tree, "postTimeline");
  if (!body) return 400;
  std::string answer;
  return translateReturnCodeToServiceCode(mConnection->postTimeline(*body, error, answer));
}

ServiceCode ParvelService::getTimeline(Tree& tree, std::error_code& error) {
  std::string answer;
  // A field the tree lacks is passed on as empty text; nothing is refused before the request.
  const ReturnCode result = mConnection->getTimeline(
      tree.get<std::string>("Source", ""), tree.get<std::string>("StartDate", ""),
      tree.get<std::string>("EndDate", ""), error, answer);
  if (result != 200) return translateReturnCodeToServiceCode(result);
  try {
    const Tree answered = readAnswer(answer);
    // The child is appended, not replaced, so a tree used for two calls holds two "Samples"
    // children.
    tree.add_child("Samples", answered.get_child("Samples", Tree()));
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::getTimeline: unusable answer: %s", e.what());
    return 417;
  }
  return 200;
}

}  // namespace Ombrel
