// Extensions of the class library: everything lives in afxwin.h here.
#pragma once
#include "afxwin.h"
