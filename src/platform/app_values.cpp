/*
 * Holds one shared set of values, built on first call.
 */
#include "platform/app_values.h"

CAppValues& AppValues()
{
    static CAppValues values;
    return values;
}
