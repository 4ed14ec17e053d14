// The base of digit j in the layout of init_tarvic: high for a large digit, low for a small one.
#pragma once

#include "modsquare.h"
#include "tarvic.h"

inline double digit_base(int j) { return digit_is_large(j, class_index(j)) ? high : low; }
