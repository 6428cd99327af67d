// A count of the live objects of the media layer's base classes, so that a test
// can end by checking that nothing it made is left.
#pragma once

namespace com {

long live_objects();
void object_created();
void object_destroyed();

}  // namespace com
