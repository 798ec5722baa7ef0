// The write-then-activate satellite data update.
#include "platformdevices/sorvel/SorvelSgee.h"

#include <string>

#include "core/Log.h"
#include "tasks/NspAppTasks.h"

namespace Sorvel {

// Runs two tasks in turn on the device. Activation is built and sent only after the write has
// returned OK, so data from a failed write is not activated. Neither step is retried here.
DeviceResult writeAndActivateSgee(NspEndDevice& device, const std::uint8_t* data,
                                  std::uint32_t length) {
  const std::string name = device.getClassName();
  Task::NSP::NspTaskWriteSgee write(data, length, &device);
  DeviceResult result = device.run(write);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("%s::updateSgee: writing sgee failed with %s", name.c_str(),
               Task::DeviceTask::taskResultStr(write.getResult()));
    // The write's own result goes back unchanged, and the function ends before an activation task
    // exists.
    return result;
  }
  Task::NSP::NspTaskActivateSgee activate(&device);
  result = device.run(activate);
  if (result != DeviceResult::OK) {
    HLOG_ERROR("%s::updateSgee: activating sgee failed with %s", name.c_str(),
               Task::DeviceTask::taskResultStr(activate.getResult()));
    // The detailed activation result goes only into the log line above; the caller gets ERROR
    // whatever the cause.
    return DeviceResult::ERROR;
  }
  HLOG_DEBUG("%s::updateSgee: updating sgee succeeded.", name.c_str());
  return DeviceResult::OK;
}

}  // namespace Sorvel
