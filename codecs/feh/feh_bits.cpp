// FEH bit reader start-up.
#include "codecs/feh/feh_bits.h"

namespace kinemor {

void FehBitReader::Init(const uint8_t* data, int32_t bytes) {
  start_ = next_ = data;
  end_ = data + (bytes > 0 ? bytes : 0);
  padBits_ = 0;
  window_ = 0;
  count_ = 0;
  Refill();
}

}  // namespace kinemor
