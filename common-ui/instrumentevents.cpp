/*
 * Gives the five instrument event ids their values, before main runs, as the program's static
 * objects are initialised.
 */
#include "common-ui/instrumentevents.h"

const wxEventType kvtEVT_TR110_BUTTON = wxNewEventType();
const wxEventType kvtEVT_TR110_CONNECTION = wxNewEventType();
const wxEventType kvtEVT_TR110_MEAS = wxNewEventType();
const wxEventType kvtEVT_KM5BT_CALIBRATE = wxNewEventType();
const wxEventType kvtEVT_KM5BT_MEAS = wxNewEventType();
