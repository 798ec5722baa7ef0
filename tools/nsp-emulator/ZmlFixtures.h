// The binary messages an emulated watch serves for its markup trees,
// written byte by byte from the message format's tables with the codec's
// test writer (never with the library's encoder): a descriptor image for
// a few settings paths, and the settings block that answers a whole read.
#pragma once

#include "NspDeviceModel.h"

namespace NspEmu {

// Paths the descriptor image defines, with their chunk ids and formats:
//   1  zml.DeviceSettings.General.Depth     uint8
//   2  zml.DeviceSettings.General.Interval  uint16
//   3  zml.DeviceSettings.Display.Contrast  uint8
//   4  zml.DeviceSettings.Plans+Plan.Depth  uint8   } records of group 6
//   5  zml.DeviceSettings.Plans.Plan.Time   uint16  }
//   7  zml.DeviceHistory.Dives              uint16
//   8  zml.DeviceHistory.MaxDepth           uint16
//   9  zml.DeviceHistory                    utf8    (what a history query names)
Bytes zmlDescriptorImage();
// The settings block: Depth 3, Interval 1200, Contrast 7.
Bytes zmlSettingsBlock();
// A history answer: Dives 42, MaxDepth 5320.
Bytes zmlHistoryAnswer();
// A descriptor image whose definition text is cut short (does not decode).
Bytes brokenDescriptorImage();

// Puts the image and the block into the model (both the settings
// descriptors and the path descriptors answer with the image).
void addZmlSettings(DeviceModel& model);

}  // namespace NspEmu
