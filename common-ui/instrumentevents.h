// The event type ids of the instrument clients: the TR-110 client's
// connection, button and measurement events and the Hollin client's
// calibration and measurement events. Every program that links common-ui
// exports these five integers by name (common-ui/CMakeLists.txt), so that
// a module loaded at run time can bind them; each is given a fresh id by
// wxNewEventType when the program starts.
#pragma once

#include <wx/event.h>

#define KVT_INSTRUMENT_EVENT_EXPORT __attribute__((visibility("default")))

extern KVT_INSTRUMENT_EVENT_EXPORT const wxEventType kvtEVT_TR110_BUTTON;
extern KVT_INSTRUMENT_EVENT_EXPORT const wxEventType kvtEVT_TR110_CONNECTION;
extern KVT_INSTRUMENT_EVENT_EXPORT const wxEventType kvtEVT_TR110_MEAS;
extern KVT_INSTRUMENT_EVENT_EXPORT const wxEventType kvtEVT_KM5BT_CALIBRATE;
extern KVT_INSTRUMENT_EVENT_EXPORT const wxEventType kvtEVT_KM5BT_MEAS;
