// alsa-lib's own error messages go to the debug channel, one line each.
#pragma once

namespace audio {

// Installs the handler once; call before the first alsa-lib call.
void route_alsa_messages();

}  // namespace audio
