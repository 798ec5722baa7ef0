// Custom-mode images from a watch are outside input: the decoder may read
// nothing outside the image and never report more bytes than it was given,
// with or without UTF-8; what it decoded encodes into the converters'
// 10,240-byte buffer without writing past it and rewrites to hardview text.
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "customformats/BXmlConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  // Exactly size bytes on the heap, so any read past them is caught.
  const std::vector<std::uint8_t> image(data, data + size);
  const Tessarine::Quarnel::BXmlTagMapping tags;
  const Tessarine::Quarnel::BXmlIdMapping ids;
  const Tessarine::Quarnel::BXmlConverter converter(tags, ids);
  for (bool utf8 : {false, true}) {
    boost::property_tree::ptree tree;
    const std::uint32_t consumed =
        converter.convertBinaryToTree(image.data(), tree, static_cast<std::uint32_t>(size), utf8);
    if (consumed > size) std::abort();

    constexpr std::uint32_t kRoom = 10240;
    auto out = std::make_unique<std::uint8_t[]>(kRoom);
    if (converter.convertTreeToBinary(tree, out.get(), kRoom, utf8) > kRoom) std::abort();
    converter.convertTreeToHardviewXml(tree, utf8);
  }
  return 0;
}
