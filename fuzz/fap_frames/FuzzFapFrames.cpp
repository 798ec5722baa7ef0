// Bytes from a factory programmer through the frame receiver and the
// host's dispatch: no input may crash or read past a payload; every frame
// handed out holds at most 1024 payload bytes; slave data reaches the
// slave port only as far as its frame holds it.
#include <cstdlib>

#include "devicebase/FactoryProgrammer.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FAPHost host(nullptr);
  Fap::FapFrameReceiver receiver;
  std::shared_ptr<Tessarine::IPort> slave;
  std::size_t dataBytes = 0, queued = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!receiver.receive(data[i])) continue;
    const Fap::Frame frame = receiver.take();
    check(frame.payload.size() <= Fap::kMaxPayload);
    // Exact-size copy, so a read past the payload is caught.
    std::vector<std::uint8_t> exact(frame.payload);
    Fap::SlaveIdentity identity;
    if (Fap::parseAttach(exact, identity)) check(exact.size() >= 5);
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    if (Fap::parseSlaveData(exact, bytes, count)) {
      check(bytes + count <= exact.data() + exact.size());
      if (slave && slave->isAlive() && frame.command == Fap::kSlaveData) dataBytes += count;
    }
    host.dispatch(frame);
    if (!slave) {
      Tessarine::PortInfoArray ports;
      host.getAvailablePorts(ports);
      if (!ports.empty()) slave = host.createPort(*ports[0]);
    }
  }
  if (slave) {
    std::uint8_t buffer[256];
    std::uint32_t got = 0;
    while (slave->read(buffer, sizeof buffer, &got) && got > 0) queued += got;
    check(queued <= dataBytes || !slave->isAlive());
  }
  return 0;
}
