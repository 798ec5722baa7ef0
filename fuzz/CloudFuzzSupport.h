// Shared part of the cloud fuzz targets: the adapter rules the answers are
// converted with (the file HOLVINE_FUZZ_RULES names), loaded once for the
// whole run with every log line dropped.
#pragma once

#include "core/Log.h"
#include "sync/ServiceAdapterFactory.h"

namespace CloudFuzz {

inline const ServiceAdapterFactory* rules() {
  static ServiceAdapterFactory* const made = [] {
    auto* factory = new ServiceAdapterFactory;
    factory->initFromFile(HOLVINE_FUZZ_RULES);
    return factory;
  }();
  return made;
}

}  // namespace CloudFuzz
