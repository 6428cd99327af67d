// The open streams of the process by handle. Handles are never reused, so a
// closed one is refused rather than taken for a newer stream.
#pragma once

#include <cstdint>
#include <memory>

#include "stream.h"

namespace audio {

uintptr_t insert_stream(std::shared_ptr<Stream> stream);
// Null for a closed or foreign handle, or one of the other direction.
std::shared_ptr<Stream> find_stream(uintptr_t handle, Direction direction);
void erase_stream(uintptr_t handle);

}  // namespace audio
