// The spectrophotometer library TR110 as the programs reach it: not by
// entry-point names but by ordinal, through the table "TR110Ordinals" that
// the library exports (entries {ordinal, address}, ended by {0, nullptr}).
#pragma once

extern "C" {

// The notification callback: a notification code (0 the button was pressed,
// 1 the instrument was disconnected, 1000 it was connected) and a parameter.
typedef void (*TR110NotifyCallback)(int code, int parameter);

// Ordinal 18: registers the callback (the result is not used).
typedef int (*TR110RegisterCallbackFn)(TR110NotifyCallback callback);
// Ordinal 12: a device option's value as a UTF-8 text, valid on the calling
// thread until its next call.
typedef const char *(*TR110GetOptionFn)(const char *key);
// Ordinal 11: writes a device option (the result is not used).
typedef int (*TR110SetOptionFn)(const char *key, const char *value);
// Ordinal 5: measures; 0 on success, otherwise an error code.
typedef int (*TR110MeasureFn)();

struct TR110OrdinalEntry
{
    int ordinal;
    void *address;
};

enum
{
    TR110_ORDINAL_MEASURE = 5,
    TR110_ORDINAL_SET_OPTION = 11,
    TR110_ORDINAL_GET_OPTION = 12,
    TR110_ORDINAL_REGISTER_CALLBACK = 18,
};

}

#define TR110_ORDINAL_TABLE "TR110Ordinals"
