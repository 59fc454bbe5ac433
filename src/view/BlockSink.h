#pragma once
// Where the lights and sun uploads send their bytes. Production code passes the block's UBO
// through UBOSink; tests record the (offset, size) ranges without a GL context.
#include "gpu/Buffers.h"

class BlockSink {
 public:
  // Same argument order as UBO::loadSub: data, size, offset.
  virtual void loadSub(const void* data, int size, int offset) = 0;

 protected:
  ~BlockSink() = default;
};

class UBOSink final : public BlockSink {
 public:
  explicit UBOSink(UBO& ubo) : ubo(ubo) {}
  void loadSub(const void* data, int size, int offset) override { ubo.loadSub(data, size, offset); }

 private:
  UBO& ubo;
};
