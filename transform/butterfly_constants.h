// The constants of the split-radix butterflies, for the scalar and the vector texts alike.
#pragma once

static const double h = 0x1.6a09e667f3bcdp-1;       // sqrt(2)/2
static const double gminus = -0x1.6a09e667f3bcdp+0;  // -sqrt(2)
static const double gplus = 0x1.6a09e667f3bcdp+0;    // sqrt(2)
