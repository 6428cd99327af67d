// Messages whose parameters are plain numbers (or window handles, which are
// looked up, never followed): the only ones another process may route here.
#pragma once

#include "winuser.h"

namespace user {

bool carries_plain_numbers(UINT message);

}  // namespace user
