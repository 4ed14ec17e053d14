// What a failed balance check writes to the error stream before the program ends with status 20.
#pragma once

inline const char balance_report[] =
    "Assertion ((*ptrx<=limit)&&(*ptrx>=-limit)) failed in file tarvic at line 552\n"
    "\nAbnormal program termination\n";
