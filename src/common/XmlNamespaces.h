// Namespace URIs written on the root element of the library's ZML
// documents (log files, device settings files): the markup language's own
// namespace, an identifier of this library and not a web address, and the
// two published namespaces of the W3C XML Schema standard.
#pragma once

namespace Util {

// The markup language's namespace; writers that let a caller choose
// another take this one by default.
inline constexpr const char kZmlNamespaceUri[] = "urn:holvine:zml";

inline constexpr const char kXsiNamespaceUri[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char kXsdNamespaceUri[] = "http://www.w3.org/2001/XMLSchema";

}  // namespace Util
