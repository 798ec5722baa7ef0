// The write-then-activate satellite data update.
#include "platformdevices/sorvel/SorvelSgee.h"

#include <string>

#include "core/Log.h"
#include "tasks/NspAppTasks.h"

namespace Sorvel {

DeviceResult writeAndActivateSgee(EndDevice& device, const std::uint8_t* data,
                                  std::uint32_t length) {
  const std::string name = device.getClassName();
  Task::NSP::NspTaskWriteSgee write(data, length, &device);
  Task::TaskResult result = write.runTask();
  if (result != Task::TaskResult::OK) {
    HLOG_ERROR("%s::updateSgee: writing sgee failed with %s", name.c_str(),
               Task::DeviceTask::taskResultStr(result));
    return EndDevice::taskResultToDeviceResult(result);
  }
  Task::NSP::NspTaskActivateSgee activate(&device);
  result = activate.runTask();
  if (result != Task::TaskResult::OK) {
    HLOG_ERROR("%s::updateSgee: activating sgee failed with %s", name.c_str(),
               Task::DeviceTask::taskResultStr(result));
    return DeviceResult::ERROR;
  }
  HLOG_DEBUG("%s::updateSgee: updating sgee succeeded.", name.c_str());
  return DeviceResult::OK;
}

}  // namespace Sorvel
