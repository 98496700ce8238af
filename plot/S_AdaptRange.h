#pragma once

// Last auto-scale result of one value axis.
struct S_AdaptRange
{
    double keyLower = 0;
    double keyUpper = 0;
    double valueLower = 0;
    double valueUpper = 0;
};
