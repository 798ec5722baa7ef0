// The task list: running in order, combined progress and the dry run
// against a recording stand-in device.
#include "tasks/TaskList.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "core/Exceptions.h"
#include "core/Log.h"
#include "device/EndDevice.h"
#include "tessarine/IPort.h"
#include "tessarine/NspHost.h"
#include "tessarine/NspProtocol.h"
#include "tessarine/ProtocolPacket.h"
#include "tessarine/UsbFrameProtocol.h"

namespace Task {

namespace {

// The bottom of the dry-run stack: records every byte written and answers
// each request that asks for an acknowledgement with one, handed straight
// to the NSP layer when the host polls.
class SerializationPort : public Tessarine::PortBase {
 public:
  explicit SerializationPort(std::shared_ptr<Tessarine::NspProtocol> protocol)
      : PortBase(Tessarine::PORT_TYPE_UNKNOWN), mpProtocol(std::move(protocol)) {}

  // The name appears only in the log line of transmitPacket.
  const char* getName() const override { return "SerializationPort"; }
  bool configure() override { return true; }

  // Takes any count in full, so a write cannot fall short; written may be null, as it is when
  // transmitPacket calls.
  bool write(const std::uint8_t* data, std::uint32_t count, std::uint32_t* written) override {
    mCaptured.insert(mCaptured.end(), data, data + count);
    if (written) *written = count;
    return true;
  }

  // Reports zero bytes, because replies do not come as a byte stream here: poll hands them over as
  // whole packets.
  bool read(std::uint8_t*, std::uint32_t, std::uint32_t* received) override {
    if (received) *received = 0;
    return true;
  }

  // Records the frame first and then decides whether it needs an acknowledgement, so the captured
  // bytes keep the order of sending.
  std::uint32_t transmitPacket(Tessarine::ProtocolPacket* packet) override {
    // Rewinds first, so that the copy starts at the frame's first byte even if a layer above has
    // read from the packet.
    packet->resetRead();
    std::vector<std::uint8_t> bytes(packet->getDataAvailable());
    packet->getData(bytes.data(), static_cast<unsigned int>(bytes.size()));
    if (!write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr)) {
      HLOG_ERROR("%s::transmitPacket: write failed!", getName());
      return Tessarine::kProtocolFailure;
    }
    // A first USB subframe carries the NSP header from offset 6 on.
    constexpr std::size_t kNspStart = Tessarine::UsbFrameProtocol::kHeaderSize;
    // Only a subframe with the first marker holds an NSP header, so a message split over several
    // subframes gets one reply. With the header at offset 6, the frame needs at least 14 bytes and
    // the flags are byte 8; the size test comes first and also covers the 8 bytes copied below.
    if (bytes.size() >= kNspStart + 8 && bytes[0] == Tessarine::UsbFrameProtocol::kFirstMarker &&
        (bytes[kNspStart + 2] & NSP_FLAG_REQUIRE_ACK)) {
      std::uint8_t reply[kNspHeaderSize] = {};
      // The reply repeats the first 8 header bytes of the request; whatever follows them in the
      // reply header stays zero.
      std::memcpy(reply, bytes.data() + kNspStart, 8);
      // The upper four bits of the flag byte carry over and the lower four are replaced by the two
      // reply flags: a request byte of 0x35 contributes 0x30.
      reply[2] = static_cast<std::uint8_t>((reply[2] & 0xF0) | NSP_FLAG_ACK | NSP_FLAG_DEVICE);
      std::lock_guard<std::mutex> lock(mMutex);
      // Queued instead of delivered here, since the NSP layer is still inside its own transmit
      // call at this point.
      mReplies.emplace_back(reply, kNspHeaderSize);
    }
    return Tessarine::kProtocolSuccess;
  }

  // Called by the host's poll thread.
  bool poll() override {
    Tessarine::ProtocolPacket reply;
    {
      // The lock covers only the queue. It is released before the reply goes up, because a
      // transmit started from receivePacket would take the same non-recursive mutex again.
      std::lock_guard<std::mutex> lock(mMutex);
      // No reply waiting is the normal idle case, not a failure. Otherwise one reply is delivered
      // per poll.
      if (mReplies.empty()) return true;
      reply = std::move(mReplies.front());
      mReplies.pop_front();
    }
    // Goes past the USB layer, as the reply was built without USB framing. The pointer is null
    // once the device's destructor has reset it.
    if (mpProtocol) mpProtocol->receivePacket(&reply);
    return true;
  }

  // Written on the tasks' thread, read after they have run.
  std::vector<std::uint8_t> mCaptured;
  // A shared reference from the bottom of the stack up to its top layer; it must be reset at
  // teardown, which ~NSPSerializeDevice does.
  std::shared_ptr<Tessarine::NspProtocol> mpProtocol;

 private:
  std::mutex mMutex;
  std::deque<Tessarine::ProtocolPacket> mReplies;  // guarded by mMutex
};

// The stand-in device of the dry run, on the dry-run host.
class NSPSerializeDevice : public EndDevice {
 public:
  // The base is initialised before the members, so EndDevice gets its copy of host before the
  // pointer is moved into mpNspHost.
  NSPSerializeDevice(std::shared_ptr<Tessarine::NspHost> host,
                     std::shared_ptr<SerializationPort> port)
      : EndDevice(host), mpNspHost(std::move(host)), mpPort(std::move(port)) {}

  // Takes the stack apart from the host down: the host gives up the port, then the port drops its
  // layers, and last the port's own reference to the NSP layer goes.
  ~NSPSerializeDevice() override {
    mpNspHost->releasePort();
    mpPort->deleteProtocols();
    mpPort->mpProtocol.reset();
  }

  // Succeeds without any traffic, so a query adds nothing to the recorded bytes.
  bool doQueryDevice() override { return true; }
  std::string getName() override { return ""; }
  std::string getSerialNumber() override { return ""; }
  std::string getClassName() override { return ""; }
  std::string getDeviceFamily() override { return ""; }

 private:
  std::shared_ptr<Tessarine::NspHost> mpNspHost;
  std::shared_ptr<SerializationPort> mpPort;
};

}  // namespace

TaskList::TaskList(EndDevice* device) : mpDevice(device) {}

TaskList::~TaskList() = default;

void TaskList::addTask(DeviceTask* task) { mTasks.emplace_back(task); }

TaskResult TaskList::runTasks() {
  HOLVINE_ASSERT(mpDevice);
  mpCurrentTask = nullptr;
  mCurrentIndex = 0;
  mRunning = true;
  for (const std::unique_ptr<DeviceTask>& task : mTasks) {
    // Set again on every run, because serializeTasks exchanges mpDevice for the time of a dry run
    // and the tasks must follow it.
    task->mpDevice = mpDevice;
    task->mProgressCB = &TaskList::taskProgressCB;
    task->mProgressContext = this;
    mpCurrentTask = task.get();
    const TaskResult result = task->runTask();
    if (result != TaskResult::OK) {
      mRunning = false;
      return result;
    }
    mpCurrentTask = nullptr;
    // Counts finished tasks, which updateTaskProgress uses as the base of the next task's share;
    // after a full success it equals the number of tasks.
    ++mCurrentIndex;
  }
  mRunning = false;
  return TaskResult::OK;
}

// A plain function pointer cannot carry an object, so runTasks passes the list as the context and
// it is cast back here.
void TaskList::taskProgressCB(void* context, DeviceTask* task, float progress) {
  static_cast<TaskList*>(context)->updateTaskProgress(task, progress);
}

void TaskList::updateTaskProgress(DeviceTask* task, float progress) {
  // The test for an empty list also keeps the division below from dividing by zero.
  if (!mProgressCB || mTasks.empty()) return;
  const float share = 1.0f / static_cast<float>(mTasks.size());
  // Finished tasks count in full and the current one in part: with 4 tasks, index 2 and progress
  // 0.5, the list stands at 2 * 0.25 + 0.25 * 0.5 = 0.625.
  mProgressCB(mProgressContext, task, static_cast<float>(mCurrentIndex) * share + share * progress);
}

// Builds a private stack of port, USB framing and NSP layer, points the list at a device on top of
// it, runs the tasks as usual and copies out what the port recorded.
bool TaskList::serializeTasks(std::uint8_t** data, std::uint32_t* size) {
  auto protocol = std::make_shared<Tessarine::NspProtocol>();
  auto port = std::make_shared<SerializationPort>(protocol);
  auto usb = std::make_shared<Tessarine::UsbFrameProtocol>(64);
  Tessarine::linkLayers(port, usb);
  Tessarine::linkLayers(usb, protocol);
  protocol->setConnectionId(9);

  auto host = std::make_shared<Tessarine::NspHost>();
  EndDevice* saved = mpDevice;
  // The tasks keep the figures of the device's own host.
  if (saved) {
    // The cast gives null when the device's host is not an NSP host; the new host then keeps its
    // own settings.
    if (const auto own = std::dynamic_pointer_cast<Tessarine::NspHost>(saved->getProtocolHost()))
      host->setTaskSettings(own->getTaskSettings());
  }
  host->initForPort(port);

  auto device = std::make_unique<NSPSerializeDevice>(host, port);
  mpDevice = device.get();
  try {
    runTasks();
  } catch (...) {
    mpDevice = saved;
    throw;
  }
  mpDevice = saved;

  // A reference into the port, which the local shared pointer keeps alive until the copy is made.
  const std::vector<std::uint8_t>& captured = port->mCaptured;
  *size = static_cast<std::uint32_t>(captured.size());
  *data = new std::uint8_t[captured.size()];
  // An empty vector may return a null data pointer, which memcpy must not be given. The caller
  // still gets an array to free, of length zero.
  if (!captured.empty()) std::memcpy(*data, captured.data(), captured.size());
  // Runs the teardown in the device's destructor while the local host, port and layers still
  // exist.
  device.reset();
  return true;
}

}  // namespace Task
